// Self-update screens: the check schedule and its gates, dismissal, the install's
// progress (throttled), the busy guard, and what the banner, dialog and settings show.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createUpdater } from '../src/updates/updater.js';
import { createUpdateView } from '../src/updates/view.js';
import { bannerMarkup, dialogMarkup, settingsItemMarkup } from '../src/updates/markup.js';
import { resolveUpdateConfig } from '../src/updates/config.js';
import { initI18n, zhMessages, enMessages, setLocale, t, applyTranslations } from '../src/i18n/index.js';

const HOUR = 3_600_000;
const DAY = 24 * HOUR;

function memoryStorage() {
  const items = new Map();
  return {
    getItem: (key) => (items.has(key) ? items.get(key) : null),
    setItem: (key, value) => items.set(key, String(value)),
    removeItem: (key) => items.delete(key),
    items,
  };
}

const checkResult = (overrides = {}) => ({
  currentVersion: '1.7.2', latestVersion: 'v1.8.0', updateAvailable: true, forceUpdate: false, manifest: null,
  downloadUrl: null, downloadPage: null, platformKey: 'linux-x64', error: null, ...overrides,
});

// A host whose answers the test sets; the install keeps its channel so the test can stream events.
function fakeHost() {
  const host = { calls: [], answers: {}, channel: null, opened: [] };
  host.invoke = vi.fn(async (name, args) => {
    host.calls.push([name, args]);
    const answer = host.answers[name];
    if (name === 'install_signed_app_update') {
      host.channel = args.onEvent;
      return new Promise((resolve, reject) => { host.finishInstall = { resolve, reject }; });
    }
    if (answer instanceof Error) throw answer;
    return typeof answer === 'function' ? answer(args) : answer;
  });
  host.send = (message) => host.channel.onmessage(message);
  return host;
}

let host;
let storage;
let brand;
let location;

function makeUpdater() {
  return createUpdater({
    invoke: host.invoke,
    openUrl: (url) => host.opened.push(url),
    t,
    makeChannel: (onmessage) => ({ onmessage }),
    storage,
    location,
    brand: () => brand,
  });
}

const checks = () => host.calls.filter(([name]) => name === 'check_app_update');

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date('2026-03-01T10:00:00Z'));
  initI18n(zhMessages, enMessages);
  setLocale('en');
  host = fakeHost();
  host.answers.check_app_update = checkResult();
  storage = memoryStorage();
  brand = {};
  location = { hostname: 'localhost', port: '', search: '' };
});

afterEach(() => vi.useRealTimers());

describe('configuration from the brand', () => {
  it('takes the first non-empty value, keeps a zero delay and bounds nothing it should keep', () => {
    expect(resolveUpdateConfig(null)).toMatchObject({
      brandId: 'kestrine', enabled: true, startupDelaySec: 8, startupMinIntervalHours: 6, backgroundIntervalHours: 24,
      dismissDays: 7, promptStyle: 'banner',
    });
    expect(resolveUpdateConfig(null).feedUrl).toMatch(/\/release\/manifests\/kestrine\.json$/);
    expect(resolveUpdateConfig({ brandId: 'other' }).signedFeedUrl).toMatch(/\/kestrine-updater\.json$/);
    const team = resolveUpdateConfig({ brandId: 'kestrine-team' });
    expect(team).toMatchObject({ backgroundIntervalHours: 48, promptStyle: 'settings_only' });
    expect(team.feedUrl).toMatch(/\/kestrine-team\.json$/);
    const custom = resolveUpdateConfig({
      update: { feedUrl: '  ', startupDelaySec: 0, backgroundIntervalHours: -1, enabled: 0, promptStyle: 'loud' },
      services: { updateFeedUrl: ' https://feed/m.json ' }, links: { website: 'https://site' },
    });
    expect(custom).toMatchObject({
      feedUrl: 'https://feed/m.json', startupDelaySec: 0, backgroundIntervalHours: 24, enabled: true,
      promptStyle: 'banner', downloadPage: 'https://site',
    });
  });
});

describe('scheduled checks', () => {
  it('checks once after the delay, then on the interval, each behind the minimum-interval gate', async () => {
    brand = { update: { startupDelaySec: 0, backgroundIntervalHours: 8 } };
    const updater = makeUpdater();
    updater.scheduleUpdateChecks();
    await vi.advanceTimersByTimeAsync(999);
    expect(checks()).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(checks()).toHaveLength(1);
    expect(updater.getState().status).toBe('available');
    await vi.advanceTimersByTimeAsync(8 * HOUR);
    expect(checks()).toHaveLength(2);
  });

  it('makes one network check for two starts two hours apart; the settings button always checks', async () => {
    const first = makeUpdater();
    first.scheduleUpdateChecks();
    await vi.advanceTimersByTimeAsync(8000);
    expect(checks()).toHaveLength(1);
    vi.setSystemTime(Date.now() + 2 * HOUR);
    const second = makeUpdater();
    second.scheduleUpdateChecks();
    await vi.advanceTimersByTimeAsync(8000);
    expect(checks()).toHaveLength(1);
    await second.checkForUpdates({ force: true });
    expect(checks()).toHaveLength(2);
  });

  it('counts a stored time in the future, or not a number, as never checked', async () => {
    for (const stored of [String(Date.now() + DAY), 'soon']) {
      storage.setItem('kestrine-update:kestrine:lastCheckAt', stored);
      await makeUpdater().checkForUpdates();
    }
    expect(checks()).toHaveLength(2);
  });

  it('never checks when disabled, and skips unforced checks on the development origin', async () => {
    brand = { update: { enabled: false } };
    const disabled = makeUpdater();
    disabled.scheduleUpdateChecks();
    await disabled.checkForUpdates({ force: true });
    await vi.advanceTimersByTimeAsync(30 * DAY);
    expect(checks()).toHaveLength(0);
    expect(disabled.getState()).toMatchObject({ status: 'idle', message: 'disabled' });

    brand = {};
    location = { hostname: '127.0.0.1', port: '1420', search: '' };
    const dev = makeUpdater();
    await dev.checkForUpdates();
    expect(dev.getState()).toMatchObject({ status: 'idle', message: 'dev_skip' });
    await dev.checkForUpdates({ force: true });
    expect(checks()).toHaveLength(1);
  });

  it('bounds huge brand intervals so that the timer does not fire at once', async () => {
    brand = { update: { startupDelaySec: 1e12, backgroundIntervalHours: 1e9 } };
    makeUpdater().scheduleUpdateChecks();
    await vi.advanceTimersByTimeAsync(10 * DAY);
    expect(checks()).toHaveLength(0);
  });

  it('records a failed check as an error without storing the check time', async () => {
    host.answers.check_app_update = checkResult({ error: 'request failed: x', latestVersion: null, updateAvailable: false });
    const updater = makeUpdater();
    await updater.checkForUpdates();
    expect(updater.getState()).toMatchObject({ status: 'error', message: 'request failed: x' });
    host.answers.check_app_update = new Error('channel closed');
    await updater.checkForUpdates({ force: true });
    expect(updater.getState()).toMatchObject({ status: 'error', message: 'channel closed' });
    expect(storage.getItem('kestrine-update:kestrine:lastCheckAt')).toBe(String(Date.now()));
  });
});

describe('banner and dismissal', () => {
  it('hides a dismissed version for the dismissal days, but not another version or a forced one', async () => {
    const updater = makeUpdater();
    await updater.checkForUpdates();
    expect(updater.bannerShown()).toBe(true);
    updater.dismissUpdate();
    expect(updater.bannerShown()).toBe(false);
    vi.setSystemTime(Date.now() + 7 * DAY - 1);
    expect(updater.bannerShown()).toBe(false);
    vi.setSystemTime(Date.now() + 1);
    expect(updater.bannerShown()).toBe(true);

    updater.dismissUpdate();
    host.answers.check_app_update = checkResult({ latestVersion: '1.9.0' });
    await updater.checkForUpdates({ force: true });
    expect(updater.bannerShown()).toBe(true);
    updater.dismissUpdate();
    host.answers.check_app_update = checkResult({ latestVersion: '1.9.0', forceUpdate: true });
    await updater.checkForUpdates({ force: true });
    expect(updater.bannerShown()).toBe(true);
  });

  it('never shows a banner with the settings-only prompt style', async () => {
    brand = { update: { promptStyle: 'settings_only' } };
    const updater = makeUpdater();
    await updater.checkForUpdates();
    expect(updater.getState().status).toBe('available');
    expect(updater.bannerShown()).toBe(false);
  });
});

describe('install', () => {
  async function announced() {
    const updater = makeUpdater();
    await updater.checkForUpdates();
    host.answers.prepare_signed_app_update = { currentVersion: '1.7.2', version: '1.8.0' };
    return updater;
  }

  it('asks the signed feed for the announced version and follows the progress, throttled', async () => {
    const updater = await announced();
    const shown = [];
    updater.subscribe((state) => shown.push({ ...state }));
    shown.length = 0;
    updater.installUpdate();
    await vi.advanceTimersByTimeAsync(0);
    expect(host.calls.find(([name]) => name === 'prepare_signed_app_update')[1])
      .toEqual({ manifestUrl: resolveUpdateConfig({}).signedFeedUrl, expectedVersion: 'v1.8.0' });
    host.send({ event: 'Started', data: { contentLength: 1000 } });
    for (let i = 0; i < 4; i += 1) host.send({ event: 'Progress', data: { chunkLength: 2 } });  // 0% again and again
    vi.advanceTimersByTime(250);
    host.send({ event: 'Progress', data: { chunkLength: 1 } });  // still 0%, but 250 ms on
    host.send({ event: 'Progress', data: { chunkLength: 991 } }); // 100%
    host.send({ event: 'Downloaded' });
    host.send({ event: 'Verified' });
    const downloads = shown.filter((state) => state.status === 'downloading');
    expect(downloads.map((state) => [state.downloadedBytes, state.progressPercent])).toEqual([[0, 0], [9, 0], [1000, 100]]);
    expect(shown.map((state) => state.status).slice(-2)).toEqual(['verifying', 'installing']);
  });

  it('shows every chunk of a download of unknown size, without a percentage', async () => {
    const updater = await announced();
    updater.installUpdate();
    await vi.advanceTimersByTimeAsync(0);
    host.send({ event: 'Started', data: { contentLength: null } });
    host.send({ event: 'Progress', data: { chunkLength: 5 } });
    expect(updater.getState()).toMatchObject({ status: 'downloading', downloadedBytes: 5, progressPercent: null, totalBytes: null });
    host.send({ event: 'Progress', data: { chunkLength: 5 } });
    expect(updater.getState().downloadedBytes).toBe(10);
  });

  it('guards a running install: no second install, and a check changes nothing', async () => {
    const updater = await announced();
    updater.installUpdate();
    await vi.advanceTimersByTimeAsync(0);
    updater.installUpdate();
    await updater.checkForUpdates({ force: true });
    await vi.advanceTimersByTimeAsync(0);
    expect(host.calls.filter(([name]) => name === 'install_signed_app_update')).toHaveLength(1);
    expect(checks()).toHaveLength(1);
    expect(updater.getState().status).toBe('preparing');
    host.finishInstall.reject('the update\'s signature does not verify');
    await vi.advanceTimersByTimeAsync(0);
    expect(updater.getState()).toMatchObject({ status: 'install_error', message: 'the update\'s signature does not verify' });
  });

  it('ends a null prepare in an install error with the signed-feed-not-ready text', async () => {
    const updater = await announced();
    host.answers.prepare_signed_app_update = null;
    await updater.installUpdate();
    expect(updater.getState()).toMatchObject({ status: 'install_error', message: t('update.signed_feed_not_ready') });
  });

  it('keeps a running install when a check started before it returns', async () => {
    const updater = await announced();
    let answerCheck;
    host.answers.check_app_update = () => new Promise((resolve, reject) => { answerCheck = { resolve, reject }; });
    const check = updater.checkForUpdates({ force: true });
    expect(updater.getState().status).toBe('checking');
    updater.installUpdate();
    await vi.advanceTimersByTimeAsync(0);
    host.send({ event: 'Started', data: { contentLength: 1000 } });
    host.send({ event: 'Progress', data: { chunkLength: 500 } });
    answerCheck.resolve(checkResult({ forceUpdate: true, latestVersion: 'v1.9.0' }));
    await check;
    expect(updater.getState()).toMatchObject({ status: 'downloading', progressPercent: 50 });
    expect(updater.getState().result).toMatchObject({ latestVersion: 'v1.8.0', forceUpdate: false });
    expect(storage.getItem('kestrine-update:kestrine:lastCheckAt')).toBe(String(Date.now()));

    await updater.runCheck('https://feed/m.json');
    expect(updater.getState().status).toBe('downloading');
    expect(checks()).toHaveLength(2);
  });

  it('opens the first web address for the manual download, passing over other schemes', async () => {
    const cases = [
      [{ downloadUrl: 'file:///etc/passwd', downloadPage: 'https://get' }, 'https://get'],
      [{ downloadUrl: ' ', downloadPage: ' http://get/page ' }, 'http://get/page'],
      [{ downloadUrl: 'javascript:alert(1)', manifest: { downloadPage: 'ftp://x', notesUrl: 'https://notes' } }, 'https://notes'],
      [{ downloadUrl: 'mailto:a@b' }, resolveUpdateConfig({}).downloadPage],
    ];
    const updater = await announced();
    for (const [result, expected] of cases) {
      host.opened.length = 0;
      host.answers.check_app_update = checkResult(result);
      await updater.checkForUpdates({ force: true });
      expect(await updater.openManualDownload()).toBe(true);
      expect(host.opened).toEqual([expected]);
    }
    brand = { update: { downloadPage: 'file:///tmp/x' }, links: { website: 'https://site' } };
    host.opened.length = 0;
    expect(await updater.openManualDownload()).toBe(false);
    expect(host.opened).toEqual([]);
  });
});

describe('screens', () => {
  let updater;
  let tasks;

  beforeEach(() => {
    document.body.innerHTML = `<button id="settings-btn"></button>
      <div id="update-banner" class="hidden">${bannerMarkup()}</div>
      <div id="update-force-modal" class="hidden">${dialogMarkup()}</div>${settingsItemMarkup()}`;
    applyTranslations(document);
    tasks = 0;
    updater = makeUpdater();
    const view = createUpdateView({ updater, t, activeTaskCount: () => tasks });
    view.wire();
    updater.subscribe((state) => view.render(state));
  });

  const byId = (id) => document.getElementById(id);
  const hidden = (id) => byId(id).classList.contains('hidden');

  it('announces a version once, with one "v", in the banner and the settings item', async () => {
    await updater.checkForUpdates();
    expect(byId('update-banner-text').textContent).toBe('Version v1.8.0 is available');
    expect(byId('update-latest-version').textContent).toBe('v1.8.0');
    expect(hidden('settings-update-badge')).toBe(false);
    expect(byId('settings-btn').classList.contains('has-update-badge')).toBe(true);
    expect(byId('update-download-btn').disabled).toBe(false);
    byId('update-banner-dismiss').click();
    expect(hidden('update-banner')).toBe(true);
    expect(byId('settings-btn').classList.contains('has-update-badge')).toBe(true);
  });

  it('shows a failed check in the settings item with the error as tooltip, and no banner', async () => {
    host.answers.check_app_update = checkResult({ error: 'HTTP 304', latestVersion: null, updateAvailable: false });
    await updater.checkForUpdates();
    expect(byId('update-status-text').textContent).toBe('Check failed, please try again later');
    expect(byId('update-status-text').title).toBe('HTTP 304');
    expect(hidden('update-banner')).toBe(true);
    expect(byId('update-latest-version').textContent).toBe('—');
    expect(byId('update-download-btn').disabled).toBe(true);
  });

  it('opens a forced update by itself, without close or cancel', async () => {
    host.answers.check_app_update = checkResult({ forceUpdate: true });
    await updater.checkForUpdates();
    expect(hidden('update-force-modal')).toBe(false);
    expect(byId('update-modal-title').textContent).toBe('Update Required');
    expect(hidden('update-modal-close')).toBe(true);
    expect(hidden('update-modal-cancel')).toBe(true);
    expect(hidden('update-banner-dismiss')).toBe(true);
    byId('update-modal-close').click();
    expect(hidden('update-force-modal')).toBe(false);
  });

  it('shows the running tasks, the progress bar with bytes, and the failure with retry', async () => {
    await updater.checkForUpdates();
    tasks = 2;
    byId('update-banner-action').click();
    expect(byId('update-task-warning').textContent).toBe(t('update.active_tasks_warning', 2));
    host.answers.prepare_signed_app_update = { currentVersion: '1.7.2', version: '1.8.0' };
    byId('update-force-action').click();
    await vi.advanceTimersByTimeAsync(0);
    host.send({ event: 'Started', data: { contentLength: null } });
    host.send({ event: 'Progress', data: { chunkLength: 10 } });
    expect(byId('update-progress-fill').classList.contains('indeterminate')).toBe(true);
    expect(byId('update-progress-fill').style.width).toBe('18%');
    expect(byId('update-progress-percent').textContent).toBe('');
    host.send({ event: 'Started', data: { contentLength: 2 * 1024 * 1024 } });
    host.send({ event: 'Progress', data: { chunkLength: 1024 * 1024 } });
    expect(byId('update-progress-fill').style.width).toBe('50%');
    expect(byId('update-progress-percent').textContent).toBe('50%');
    expect(byId('update-progress-bytes').textContent).toBe('1.0 MB / 2.0 MB');
    expect(byId('update-force-action').disabled).toBe(true);
    expect(byId('update-check-btn').disabled).toBe(true);
    expect(hidden('update-modal-cancel')).toBe(true);
    host.finishInstall.reject('the update\'s signature does not verify');
    await vi.advanceTimersByTimeAsync(0);
    expect(byId('update-modal-error').textContent)
      .toBe(`${t('update.install_failed_detail')}：the update's signature does not verify`);
    expect(byId('update-force-action').textContent).toBe('Retry');
    expect(hidden('update-manual-download')).toBe(false);
    expect(hidden('update-progress')).toBe(true);
  });
});
