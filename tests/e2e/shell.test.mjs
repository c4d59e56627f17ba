// The main window's shell in the browser: start-up animation, translations, brand and
// title bar, and start-up against a gateway that comes up late.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { once } from 'node:events';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { caseLimitMs } from '../kit/limits.mjs';
import { OwnedProcess } from '../kit/processes.mjs';
import { freePort, harnessPath, launchBrowser, startHarness } from './support/harness.mjs';
import { gatewayConfigDir, startStandIn } from './support/standin.mjs';

// Guards against a hang, not timing checks; the late gateway needs ten attempts (27 s of waits).
const guard = { timeout: caseLimitMs };
const lateGuard = { timeout: caseLimitMs + 30_000 };
const viewport = { width: 1280, height: 800 };
// Screenshots stay beside the harness executable, in the build folder.
const outputDir = dirname(harnessPath());

let browser;

before(async () => {
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
});

async function openMain(harness, { storedLocale, browserLocale = 'en-US' } = {}) {
  const context = await browser.newContext({ viewport, locale: browserLocale });
  if (storedLocale) await context.addInitScript((value) => localStorage.setItem('kestrine-locale', value), storedLocale);
  const page = await context.newPage();
  const consoleLines = [];
  page.on('console', (message) => consoleLines.push(message.text()));
  page.on('pageerror', (error) => consoleLines.push(`pageerror: ${error.message}`));
  await page.goto(harness.url);
  return { context, page, consoleLines };
}

const interfaceShown = (page) => page.waitForSelector('#app-loading-overlay.hidden', { state: 'attached' });
const statusText = (page) => page.textContent('#status-indicator .status-text');

describe('with the gateway running', () => {
  let standIn;
  let harness;

  before(async () => {
    standIn = await startStandIn();
    harness = await startHarness({ args: ['--config-dir', gatewayConfigDir({ port: standIn.port })] });
  });

  after(async () => {
    await harness?.stop();
    await standIn?.stop();
  });

  test('the start-up animation covers the window and is removed once connected', guard, async () => {
    const { context, page, consoleLines } = await openMain(harness);
    await page.waitForFunction(() => document.querySelector('.startup-loader-canvas') && window.__kestrineLoader);
    await interfaceShown(page);
    await page.waitForFunction(() => !document.querySelector('.startup-loader-canvas'));
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains('app-booting')), false);
    await page.waitForFunction(() => document.querySelector('#status-indicator .status-dot').classList.contains('ready'));
    assert.ok(consoleLines.includes('[Init] Gateway connected'), consoleLines.join('\n'));
    assert.equal(await page.evaluate(() => typeof window.__gatewayClient?.request), 'function');
    await context.close();
  });

  test('the interface is Chinese by default and English when chosen', guard, async (t) => {
    const chinese = await openMain(harness);
    await interfaceShown(chinese.page);
    await chinese.page.waitForFunction(() => document.documentElement.lang === 'zh-CN');
    assert.equal(await statusText(chinese.page), '就绪');
    assert.equal(await chinese.page.getAttribute('#theme-toggle', 'title'), '切换主题');
    assert.equal(await chinese.page.title(), 'Kestrine');
    const shot = join(outputDir, 'shell-main-1280x800.png');
    await chinese.page.screenshot({ path: shot });
    t.diagnostic(`screenshot of the main window: ${shot}`);
    await chinese.context.close();

    const english = await openMain(harness, { storedLocale: 'en', browserLocale: 'zh-CN' });
    await interfaceShown(english.page);
    assert.equal(await english.page.evaluate(() => document.documentElement.lang), 'en');
    await english.page.waitForFunction(() => document.querySelector('#status-indicator .status-text').textContent === 'Ready');
    assert.equal(await english.page.getAttribute('#theme-toggle', 'title'), 'Toggle Theme');
    assert.equal(await english.page.getAttribute('#btn-close', 'title'), 'Close');
    await english.context.close();
  });

  test('the theme toggle switches and remembers the theme', guard, async () => {
    const { context, page } = await openMain(harness);
    await interfaceShown(page);
    assert.equal(await page.getAttribute('html', 'data-theme'), 'light');
    await page.click('#theme-toggle');
    assert.equal(await page.getAttribute('html', 'data-theme'), null);
    assert.equal(await page.evaluate(() => localStorage.getItem('kestrine-theme')), 'dark');
    await page.reload();
    await interfaceShown(page);
    assert.equal(await page.getAttribute('html', 'data-theme'), null);
    await context.close();
  });
});

// A brand whose default language is English switches the running page from the browser's
// Chinese: every bound text changes in place and "locale-changed" is heard. Its default working
// mode is taken at a first start too.
describe('with a brand that defaults to English and the router mode', () => {
  let standIn;
  let harness;
  let brandHome;

  before(async () => {
    brandHome = mkdtempSync(join(tmpdir(), 'kestrine-brand-'));
    const brandFile = join(brandHome, 'brand.json');
    writeFileSync(brandFile, JSON.stringify({ language: { default: 'en' }, workMode: { default: 'router' } }));
    standIn = await startStandIn();
    harness = await startHarness({
      args: ['--config-dir', gatewayConfigDir({ port: standIn.port })],
      env: { KESTRINE_BRAND_FILE: brandFile },
    });
  });

  after(async () => {
    await harness?.stop();
    await standIn?.stop();
    rmSync(brandHome, { recursive: true, force: true });
  });

  test('switches the running interface to English', guard, async () => {
    const context = await browser.newContext({ viewport, locale: 'zh-CN' });
    await context.addInitScript(() => {
      window.__localeEvents = [];
      document.addEventListener('locale-changed', (event) => window.__localeEvents.push(event.detail));
    });
    const page = await context.newPage();
    await page.goto(harness.url);
    await interfaceShown(page);
    await page.waitForFunction(() => document.querySelector('#status-indicator .status-text').textContent === 'Ready');
    assert.deepEqual(await page.evaluate(() => window.__localeEvents), ['en']);
    assert.equal(await page.getAttribute('#theme-toggle', 'title'), 'Toggle Theme');
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'en');
    assert.equal(await page.evaluate(() => localStorage.getItem('kestrine-locale')), 'en');
    await context.close();
  });

  test('a first start takes the brand\'s working mode and tells the gateway', guard, async () => {
    const { context, page } = await openMain(harness);
    await interfaceShown(page);
    await page.waitForFunction(() => localStorage.getItem('kestrine-working-mode') === 'router');
    await page.waitForFunction(async () => (await window.__gatewayClient.request('config.get-llm-source', {})).source === 'managed');
    await context.close();
  });
});

describe('with a gateway that comes up late', () => {
  let harness;
  let standIn;

  after(async () => {
    await harness?.stop();
    await standIn?.stop();
  });

  test('the interface becomes usable once the gateway listens after ten failed attempts', lateGuard, async (t) => {
    const port = await freePort();
    harness = await startHarness({ args: ['--config-dir', gatewayConfigDir({ port })] });
    const { context, page, consoleLines } = await openMain(harness);
    const failed = (count) => consoleLines.some((line) => line.startsWith(`[Init] Gateway connection attempt ${count}/60 failed`));
    while (!failed(10)) await new Promise((resolve) => setTimeout(resolve, 200));
    assert.equal(await page.isVisible('#app-loading-overlay'), true);
    assert.match(await page.textContent('#app-loading-text'), /^正在初始化服务… \(\d+s\)$/);
    const shot = join(outputDir, 'shell-startup-1280x800.png');
    await page.screenshot({ path: shot });
    t.diagnostic(`screenshot of the start-up animation: ${shot}`);
    standIn = await startStandIn({ env: { KESTRINE_GATEWAY_PORT: String(port) } });
    await interfaceShown(page);
    await page.waitForFunction(() => document.querySelector('#status-indicator .status-dot').classList.contains('ready'));
    assert.ok(consoleLines.includes('[Init] Gateway connected'), consoleLines.join('\n'));
    assert.equal(await page.evaluate(() => typeof window.__gatewayClient?.request), 'function');
    await page.click('#theme-toggle');
    assert.equal(await page.getAttribute('html', 'data-theme'), null);
    await context.close();
  });
});

// The real GTK application under Xvfb: its main page reaches the gateway it started and
// the start-up animation gives way to the interface.
describe('the GTK application', () => {
  const executable = process.env.KESTRINE_EXE || join(dirname(harnessPath()), 'kestrine');
  const children = [];
  let home;

  after(async () => {
    for (const child of children.reverse()) await child.stop();
    // The web view's helper processes may still write their caches for a moment after the exit.
    if (home) rmSync(home, { recursive: true, force: true, maxRetries: 20, retryDelay: 250 });
  });

  const pause = () => new Promise((resolve) => setTimeout(resolve, 200));

  async function startDisplay() {
    const xvfb = OwnedProcess.spawn('Xvfb', 'Xvfb', ['-displayfd', '3', '-screen', '0', '1280x800x24', '-nolisten', 'tcp'], {
      stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
    });
    children.push(xvfb);
    const [chunk] = await once(xvfb.child.stdio[3], 'data');
    return `:${chunk.toString().trim()}`;
  }

  function findFile(folder, name) {
    for (const entry of readdirSync(folder, { withFileTypes: true })) {
      const path = join(entry.parentPath ?? folder, entry.name);
      if (entry.isFile() && entry.name === name) return path;
      if (entry.isDirectory()) {
        const found = findFile(path, name);
        if (found) return found;
      }
    }
    return null;
  }

  // The gateway's frame log shows the main window's first request after connecting.
  function askedBrowserStatus() {
    const log = findFile(home, 'stand-in-frames.jsonl');
    return Boolean(log && readFileSync(log, 'utf8').includes('"type":"browser.status"'));
  }

  function windowCentreIntensity(display, shot) {
    execFileSync('import', ['-window', 'root', shot], { env: { ...process.env, DISPLAY: display } });
    const measure = (format) => Number(execFileSync('convert', [shot, '-format', format, 'info:']).toString());
    return { centre: measure('%[fx:int(255*p{400,300}.intensity)]'), colours: measure('%k') };
  }

  // The application's own gateway listens on the configured default port.
  function portIsFree(port) {
    return new Promise((resolvePort) => {
      const server = createServer();
      server.once('error', () => resolvePort(false));
      server.listen(port, '127.0.0.1', () => server.close(() => resolvePort(true)));
    });
  }

  test('shows the connected interface', guard, async (t) => {
    if (!(await portIsFree(18801))) {
      t.skip('port 18801 is taken by another gateway on this machine');
      return;
    }
    const display = await startDisplay();
    home = mkdtempSync(join(tmpdir(), 'kestrine-gtk-shell-'));
    mkdirSync(join(home, 'run'), { mode: 0o700 });
    const app = OwnedProcess.spawn('kestrine', executable, [], {
      stdio: 'ignore',
      env: {
        ...process.env, DISPLAY: display, HOME: home, XDG_RUNTIME_DIR: join(home, 'run'),
        XDG_DATA_HOME: join(home, '.local/share'), XDG_CONFIG_HOME: join(home, '.config'), XDG_CACHE_HOME: join(home, '.cache'),
        DBUS_SESSION_BUS_ADDRESS: '',
      },
    });
    children.push(app);
    while (!askedBrowserStatus()) {
      assert.ok(app.running, 'the application ended before its page connected');
      await pause();
    }
    const frames = readFileSync(findFile(home, 'stand-in-frames.jsonl'), 'utf8').split('\n').filter(Boolean)
      .map((line) => JSON.parse(line));
    const registration = frames.find((entry) => (entry.frame ?? entry).type === 'client.register');
    assert.ok(registration, 'the main page registers with the gateway');
    assert.equal((registration.frame ?? registration).payload?.role, 'desktop');
    const shot = join(dirname(executable), 'shell-gtk-main.png');
    // The default theme is light and the interface has its title bar and icons: more than a
    // light window (the web view before painting) or the dark start-up overlay.
    const shown = () => {
      const { centre, colours } = windowCentreIntensity(display, shot);
      return centre > 200 && colours > 16;
    };
    while (!shown()) await pause();
    t.diagnostic(`screenshot of the GTK main window: ${shot}`);
  });
});
