// Which manifest and signed feed to use, and when to check, from the brand record.

const FEED_HOST = 'https://updates.kestrine.app/release/manifests';
const WEBSITE = 'https://kestrine.app';
const DEFAULT_BRAND = 'kestrine';

// Brands the pages know: their feed files, download page and defaults.
const BUILT_IN = {
  kestrine: { downloadPage: `${WEBSITE}/download`, backgroundIntervalHours: 24, promptStyle: 'banner' },
  'kestrine-team': { downloadPage: `${WEBSITE}/kestrine-team`, backgroundIntervalHours: 48, promptStyle: 'settings_only' },
};

// setTimeout holds at most a signed 32-bit count of milliseconds.
export const MAX_TIMER_MS = 2 ** 31 - 1;
const HOUR_MS = 3_600_000;

const isObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);
const trimmedText = (value) => (typeof value === 'string' ? value.trim() : '');
const firstText = (...values) => values.map(trimmedText).find((value) => value !== '') ?? '';

// A finite, non-negative number; anything else gives the default.
function amount(value, fallback) {
  return typeof value === 'number' && Number.isFinite(value) && value >= 0 ? value : fallback;
}

export function brandIdOf(brand) {
  return firstText(isObject(brand) ? brand.brandId : '') || DEFAULT_BRAND;
}

export function resolveUpdateConfig(brand) {
  const record = isObject(brand) ? brand : {};
  const update = isObject(record.update) ? record.update : {};
  const brandId = brandIdOf(record);
  const known = BUILT_IN[brandId];
  const feedName = known ? brandId : DEFAULT_BRAND;
  const defaults = known ?? BUILT_IN[DEFAULT_BRAND];
  return {
    brandId,
    enabled: update.enabled !== false,
    feedUrl: firstText(update.feedUrl, record.services?.updateFeedUrl) || `${FEED_HOST}/${feedName}.json`,
    signedFeedUrl: firstText(update.signedFeedUrl) || `${FEED_HOST}/${feedName}-updater.json`,
    downloadPage: firstText(update.downloadPage, record.links?.website) || defaults.downloadPage,
    startupDelaySec: amount(update.startupDelaySec, 8),
    startupMinIntervalHours: amount(update.startupMinIntervalHours, 6),
    backgroundIntervalHours: amount(update.backgroundIntervalHours, defaults.backgroundIntervalHours),
    dismissDays: amount(update.dismissDays, 7),
    promptStyle: ['banner', 'settings_only'].includes(update.promptStyle) ? update.promptStyle : defaults.promptStyle,
  };
}

export const hoursToMs = (hours) => Math.min(hours * HOUR_MS, MAX_TIMER_MS);
export const secondsToMs = (seconds) => Math.min(seconds * 1000, MAX_TIMER_MS);

const DEV_HOSTS = ['localhost', '127.0.0.1', '[::1]'];
const DEV_PORTS = ['1420', '5173'];

export function isDevOrigin(location) {
  return DEV_HOSTS.includes(location?.hostname) && DEV_PORTS.includes(location?.port);
}

// Per-brand stored values; a time that is not finite, or lies in the future, counts as absent.
export function updateStorage(storage, brandId, now) {
  const key = (name) => `kestrine-update:${brandId}:${name}`;
  const read = (name) => {
    try {
      return storage?.getItem(key(name)) ?? null;
    } catch {
      return null;
    }
  };
  const write = (name, value) => {
    try {
      if (value === null) storage?.removeItem(key(name));
      else storage?.setItem(key(name), String(value));
    } catch {
      // storage refused: the value is simply not kept
    }
  };
  const time = (name) => {
    const text = read(name);
    const value = text === null ? NaN : Number(text);
    return Number.isFinite(value) && value <= now() ? value : null;
  };
  return {
    lastCheckAt: () => time('lastCheckAt'),
    setLastCheckAt: (value) => write('lastCheckAt', value),
    dismissed: () => ({ version: read('dismissedVersion'), at: time('dismissedAt') }),
    setDismissed: (version, at) => {
      write('dismissedVersion', version);
      write('dismissedAt', at);
    },
  };
}

export function devFeedOverride(storage, name) {
  try {
    return trimmedText(storage?.getItem(`kestrine-update:${name}`));
  } catch {
    return '';
  }
}

export function setDevFeedOverride(storage, name, value) {
  try {
    if (value) storage?.setItem(`kestrine-update:${name}`, value);
    else storage?.removeItem(`kestrine-update:${name}`);
  } catch {
    // storage refused
  }
}

// "1.8.0" for both "1.8.0" and "v1.8.0", so that texts adding their own "v" never show two.
export const bareVersion = (version) => String(version ?? '').trim().replace(/^v+/, '');

export function isWebAddress(text) {
  try {
    const url = new URL(text);
    return url.protocol === 'http:' || url.protocol === 'https:';
  } catch {
    return false;
  }
}
