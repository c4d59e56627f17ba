// The update state and its operations: checks on a schedule, the signed install with
// its progress, dismissal and the manual download. Host calls come in through `deps`.

import {
  devFeedOverride, hoursToMs, isDevOrigin, isWebAddress, resolveUpdateConfig, secondsToMs, updateStorage,
} from './config.js';

export const BUSY_STATUSES = ['preparing', 'downloading', 'verifying', 'installing'];
const PROMPT_STATUSES = ['available', 'force', 'install_error'];
const PROGRESS_REPEAT_MS = 250;
const DAY_MS = 86_400_000;

const errorText = (error) => (error instanceof Error ? error.message : String(error ?? ''));

export const isBusy = (state) => BUSY_STATUSES.includes(state.status);
export const isPromptStatus = (status) => PROMPT_STATUSES.includes(status);

export function createUpdater(deps) {
  const now = deps.now ?? (() => Date.now());
  let state = { status: 'idle', result: null, lastCheckedAt: null, message: '', downloadedBytes: 0, totalBytes: null, progressPercent: null };
  const subscribers = new Set();
  let dialogOpen = false;
  let intervalTimer = null;

  const config = () => resolveUpdateConfig(deps.brand());
  const stored = () => updateStorage(deps.storage, config().brandId, now);
  const devOrigin = () => isDevOrigin(deps.location);
  const feed = (name, fallback) => (devOrigin() && devFeedOverride(deps.storage, name)) || fallback;

  function setState(next) {
    state = { ...next };
    for (const subscriber of subscribers) subscriber(state);
  }
  const update = (changes) => setState({ ...state, ...changes });

  function subscribe(subscriber) {
    subscribers.add(subscriber);
    subscriber(state);
    return () => subscribers.delete(subscriber);
  }

  function statusOf(result) {
    if (result.error) return 'error';
    if (result.forceUpdate) return 'force';
    return result.updateAvailable ? 'available' : 'up_to_date';
  }

  // An install may start while the check is in flight; its outcome then only notes the
  // time, so the install's status, result and progress stay as they are.
  function applyCheckOutcome(changes) {
    if (isBusy(state)) update({ lastCheckedAt: changes.lastCheckedAt });
    else setState({ ...state, ...changes });
  }

  async function runCheck(manifestUrl) {
    if (isBusy(state)) return;
    update({ status: 'checking' });
    try {
      const result = await deps.invoke('check_app_update', { manifestUrl });
      stored().setLastCheckAt(now());
      applyCheckOutcome({ status: statusOf(result), result, lastCheckedAt: now(), message: result.error ?? '' });
    } catch (error) {
      applyCheckOutcome({ status: 'error', lastCheckedAt: now(), message: errorText(error) });
    }
  }

  async function checkForUpdates({ force = false } = {}) {
    // A check never changes the status of a running install.
    if (isBusy(state)) return;
    const settings = config();
    if (!settings.enabled) return setState({ ...state, status: 'idle', message: 'disabled' });
    if (devOrigin() && !force) return setState({ ...state, status: 'idle', message: 'dev_skip' });
    if (!force) {
      const last = stored().lastCheckAt();
      if (last !== null && now() - last < hoursToMs(settings.startupMinIntervalHours)) return;
    }
    await runCheck(feed('devFeed', settings.feedUrl));
  }

  function scheduleUpdateChecks() {
    const settings = config();
    if (devOrigin() || !settings.enabled) return;
    setTimeout(() => checkForUpdates(), secondsToMs(Math.max(1, settings.startupDelaySec)));
    if (intervalTimer) clearInterval(intervalTimer);
    intervalTimer = null;
    if (settings.backgroundIntervalHours > 0)
      intervalTimer = setInterval(() => checkForUpdates(), hoursToMs(settings.backgroundIntervalHours));
  }

  function isDismissed(version) {
    const { version: dismissedVersion, at } = stored().dismissed();
    return dismissedVersion === version && at !== null && now() - at < config().dismissDays * DAY_MS;
  }

  function bannerShown() {
    const latest = state.result?.latestVersion;
    if (config().promptStyle === 'settings_only' || !latest || !isPromptStatus(state.status)) return false;
    return state.status !== 'available' || !isDismissed(latest);
  }

  function dismissUpdate() {
    const latest = state.result?.latestVersion;
    if (latest) stored().setDismissed(latest, now());
    setState(state);
  }

  // Progress is shown at each new whole percent, and at most every 250 ms within one.
  function progressHandler() {
    let total = null;
    let downloaded = 0;
    let lastPercent = -1;
    let lastShownAt = -Infinity;
    return (message) => {
      const kind = message?.event;
      if (kind === 'Started') {
        total = message.data?.contentLength ?? null;
        downloaded = 0;
        lastPercent = 0;
        lastShownAt = now();
        update({ status: 'downloading', downloadedBytes: 0, totalBytes: total, progressPercent: 0 });
      } else if (kind === 'Progress') {
        downloaded += Number(message.data?.chunkLength) || 0;
        const percent = total > 0 ? Math.min(100, Math.floor((downloaded * 100) / total)) : null;
        // An unknown percentage never equals the remembered -1, so each such chunk shows.
        if (percent === lastPercent && now() - lastShownAt < PROGRESS_REPEAT_MS) return;
        lastPercent = percent ?? -1;
        lastShownAt = now();
        update({ status: 'downloading', downloadedBytes: downloaded, totalBytes: total, progressPercent: percent });
      } else if (kind === 'Downloaded') {
        update({ status: 'verifying', progressPercent: 100 });
      } else if (kind === 'Verified') {
        update({ status: 'installing', progressPercent: 100 });
      }
    };
  }

  async function installUpdate() {
    const latest = state.result?.latestVersion;
    if (isBusy(state) || !latest) return;
    const signedFeed = feed('devSignedFeed', config().signedFeedUrl);
    update({ status: 'preparing', message: '', downloadedBytes: 0, totalBytes: null, progressPercent: 0 });
    try {
      const prepared = await deps.invoke('prepare_signed_app_update', { manifestUrl: signedFeed, expectedVersion: latest });
      if (!prepared) throw new Error(deps.t('update.signed_feed_not_ready'));
      const onEvent = deps.makeChannel(progressHandler());
      await deps.invoke('install_signed_app_update', { onEvent });
    } catch (error) {
      update({ status: 'install_error', message: errorText(error) });
    }
  }

  function openManualDownload() {
    const result = state.result ?? {};
    // Only a web address is handed to the system opener; other schemes are passed over.
    const address = [result.downloadUrl, result.downloadPage, result.manifest?.downloadPage, result.manifest?.notesUrl,
      config().downloadPage].map((value) => (typeof value === 'string' ? value.trim() : '')).find(isWebAddress);
    if (!address) return Promise.resolve(false);
    return Promise.resolve(deps.openUrl(address)).then(() => true, () => false);
  }

  const announced = () => Boolean(state.result?.latestVersion && state.result?.updateAvailable);
  const forced = () => Boolean(state.result?.forceUpdate);

  function setDialogOpen(open) {
    if (!open && (forced() || isBusy(state))) return;
    if (open && !announced()) return;
    dialogOpen = open;
    setState(state);
  }

  // A simulated check result, for trying the screens by hand.
  function simulate(kind, version = '1.0.2') {
    stored().setDismissed(null, null);
    if (kind === 'clear') {
      dialogOpen = false;
      return setState({ status: 'idle', result: null, lastCheckedAt: null, message: '', downloadedBytes: 0, totalBytes: null, progressPercent: null });
    }
    const available = kind === 'available' || kind === 'force';
    const result = {
      currentVersion: '1.0.0', latestVersion: available ? version : '1.0.0', updateAvailable: available,
      forceUpdate: kind === 'force', manifest: null, downloadUrl: null, downloadPage: null, platformKey: 'linux-x64', error: null,
    };
    setState({ ...state, status: statusOf(result), result, lastCheckedAt: now(), message: '' });
  }

  function simulateFlow(total = 4_000_000, steps = 10) {
    if (!announced()) simulate('available');
    dialogOpen = true;
    const handle = progressHandler();
    update({ status: 'preparing', message: '', downloadedBytes: 0, totalBytes: null, progressPercent: 0 });
    const chunk = Math.ceil(total / steps);
    const events = [{ event: 'Started', data: { contentLength: total } },
      ...Array.from({ length: steps }, () => ({ event: 'Progress', data: { chunkLength: chunk } })),
      { event: 'Downloaded' }, { event: 'Verified' }];
    events.forEach((event, index) => setTimeout(() => handle(event), 300 * (index + 1)));
  }

  return {
    getState: () => state,
    subscribe,
    checkForUpdates,
    runCheck,
    scheduleUpdateChecks,
    installUpdate,
    dismissUpdate,
    openManualDownload,
    bannerShown,
    isDialogOpen: () => dialogOpen && announced(),
    setDialogOpen,
    markForcedDialog: () => {
      if (forced() && announced()) dialogOpen = true;
    },
    config,
    simulate,
    simulateFlow,
  };
}

export function updateStatusText(state, t) {
  switch (state.status) {
    case 'checking': return t('update.checking');
    case 'preparing': return t('update.preparing');
    case 'downloading':
      return state.progressPercent === null || state.progressPercent === undefined
        ? t('update.downloading') : t('update.downloading_percent', state.progressPercent);
    case 'verifying': return t('update.verifying');
    case 'installing': return t('update.installing');
    case 'install_error': return t('update.install_failed');
    case 'error': return t('update.check_failed');
    case 'force': return t('update.force_required');
    case 'available': return t('update.available');
    case 'up_to_date': return t('update.up_to_date');
    default: return t('update.not_checked');
  }
}
