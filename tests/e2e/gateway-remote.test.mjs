// A gateway that is not on this machine: the stand-in listens on an address that this network
// namespace routes to itself without holding it (so the host cannot know it as its own), the
// harness points at it, writes one warning line at start, and the settings' first page (shown
// in every working mode) shows the warning, in both languages.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { StandInProcess, temporaryDirectory } from '../../gateway/testkit/standin.js';
import { caseLimitMs } from '../kit/limits.mjs';
import { launchBrowser, loadPage, startHarness } from './support/harness.mjs';
import { openSettingsTab, saveScreenshot, switchLanguage } from './support/panel.mjs';

const guard = { timeout: caseLimitMs };
const elsewhere = '198.51.100.7';

// Only inside a network namespace of its own may the test route an address to itself.
function routeToItself() {
  try {
    execFileSync('ip', ['route', 'replace', 'local', `${elsewhere}/32`, 'dev', 'lo'], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
}

describe('a gateway on another machine', { skip: !routeToItself() && 'needs a network namespace of its own' }, () => {
  let standIn;
  let harness;
  let browser;
  let page;
  let configDir;

  before(async () => {
    const gatewayDir = temporaryDirectory();
    writeFileSync(join(gatewayDir, 'kestrine.yaml'), `gateway:\n  host: ${elsewhere}\n`);
    standIn = await StandInProcess.start({ cwd: gatewayDir, env: { STANDIN_SETUP_DONE: '1' } });
    configDir = temporaryDirectory();
    writeFileSync(join(configDir, 'kestrine.yaml'), `remote:\n  host: ${elsewhere}\n  port: ${new URL(standIn.url).port}\n`);
    harness = await startHarness({ args: ['--config-dir', configDir] });
    browser = await launchBrowser();
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, locale: 'en-US' });
    await context.addInitScript(() => {
      localStorage.setItem('kestrine-locale', 'en');
      localStorage.setItem('kestrine-test-hooks', '1');
    });
    page = await context.newPage();
    await loadPage(page, harness.url, { ready: () => window.__gatewayClient?.isConnected?.(), watched: [harness] });
  });

  after(async () => {
    await browser?.close();
    await harness?.stop();
    await standIn?.stop();
    if (configDir) rmSync(configDir, { recursive: true, force: true });
  });

  test('the host warns once at start and the settings show it', guard, async (t) => {
    const line = `[Kestrine] Warning: the gateway ws://${elsewhere}:${new URL(standIn.url).port} is not on this machine; `
      + 'its access token and sign-in passwords cross the network unencrypted (ws://)';
    assert.equal(harness.log.filter((entry) => entry === line).length, 1, harness.log.join('\n'));

    await openSettingsTab(page, 'account');
    await page.waitForSelector('#gateway-not-local:not(.hidden)');
    assert.equal(await page.textContent('#gateway-not-local'),
      `The gateway ws://${elsewhere}:${new URL(standIn.url).port} is not on this computer: its access token and sign-in passwords travel over the network unencrypted.`);
    await saveScreenshot(page, 'settings-gateway-remote-en', t);
    await switchLanguage(page, 'zh');
    assert.equal(await page.textContent('#gateway-not-local'),
      `网关 ws://${elsewhere}:${new URL(standIn.url).port} 不在本机：访问令牌和登录密码将以未加密的方式经网络传输。`);
    await saveScreenshot(page, 'settings-gateway-remote-zh', t);
    await switchLanguage(page, 'en');
  });
});
