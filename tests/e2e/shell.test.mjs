// The main window's shell in the browser: start-up animation, translations, brand and
// title bar, and start-up against a gateway that comes up late.

import assert from 'node:assert/strict';
import { dirname, join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { freePort, harnessPath, launchBrowser, startHarness } from './support/harness.mjs';
import { gatewayConfigDir, startStandIn } from './support/standin.mjs';

// Guards against a hang, not timing checks; the late gateway needs ten attempts (27 s of waits).
const guard = { timeout: 60_000 };
const lateGuard = { timeout: 150_000 };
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
