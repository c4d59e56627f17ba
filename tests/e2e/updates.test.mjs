// Self-update end to end: a local HTTPS server with its own CA (trusted by the harness
// through --update-ca only) announces a newer version; the banner shows it, the dialog
// streams the download's progress, and the signed archive replaces the harness's
// configuration folder (its installation) before the harness relaunches.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash, generateKeyPairSync, randomBytes, sign } from 'node:crypto';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:https';
import { tmpdir } from 'node:os';
import { basename, dirname, join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { caseLimitMs } from '../kit/limits.mjs';
import { registerServer } from '../kit/teardown.mjs';
import { launchBrowser, loadPage, startHarness } from './support/harness.mjs';
import { saveScreenshot, switchLanguage } from './support/panel.mjs';
import { gatewayConfigDir, startStandIn } from './support/standin.mjs';

const guard = { timeout: caseLimitMs };
const ARCHIVE_CHUNKS = 20;

function makeCertificates(dir) {
  const openssl = (...args) => execFileSync('openssl', args, { cwd: dir, stdio: 'ignore' });
  writeFileSync(join(dir, 'leaf.ext'), 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n');
  openssl('req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-keyout', 'ca.key',
    '-out', 'ca.pem', '-days', '2', '-subj', '/CN=Updater-E2E-CA', '-addext', 'basicConstraints=critical,CA:TRUE',
    '-addext', 'keyUsage=keyCertSign,cRLSign');
  openssl('req', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-keyout', 'leaf.key',
    '-out', 'leaf.csr', '-subj', '/CN=127.0.0.1');
  openssl('x509', '-req', '-in', 'leaf.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key', '-CAcreateserial', '-out', 'leaf.pem',
    '-days', '2', '-extfile', 'leaf.ext');
}

// A minisign key: the public-key setting and prehashed (BLAKE2b-512) signatures.
function minisignKey() {
  const { publicKey, privateKey } = generateKeyPairSync('ed25519');
  const keyId = randomBytes(8);
  const raw = Buffer.from(publicKey.export({ format: 'jwk' }).x, 'base64url');
  const keyLine = Buffer.concat([Buffer.from('Ed'), keyId, raw]).toString('base64');
  const setting = Buffer.from(`untrusted comment: minisign public key\n${keyLine}\n`).toString('base64');
  const signatureOf = (data) => {
    const hash = createHash('blake2b512').update(data).digest();
    const signature = sign(null, hash, privateKey);
    const comment = 'timestamp:0\tfile:update.tar.gz';
    const global = sign(null, Buffer.concat([signature, Buffer.from(comment)]), privateKey);
    const file = `untrusted comment: signature\n${Buffer.concat([Buffer.from('ED'), keyId, signature]).toString('base64')}\n`
      + `trusted comment: ${comment}\n${global.toString('base64')}\n`;
    return Buffer.from(file).toString('base64');
  };
  return { setting, signatureOf };
}

// Serves the manifest, the signed feed and the archive; the archive stops half-way until released.
function startUpdateServer(dir, archive, signature) {
  let release;
  const released = new Promise((resolve) => { release = resolve; });
  let halfSent;
  const half = new Promise((resolve) => { halfSent = resolve; });
  const server = registerServer('the update server', createServer({ key: readFileSync(join(dir, 'leaf.key')), cert: readFileSync(join(dir, 'leaf.pem')) }));
  const origin = () => `https://127.0.0.1:${server.address().port}`;
  server.on('request', async (request, response) => {
    if (request.url === '/manifest.json') {
      response.end(JSON.stringify({ brandId: 'kestrine', version: '1.8.0', notes: ['Faster'], downloads: {} }));
    } else if (request.url === '/feed.json') {
      response.end(JSON.stringify({ version: '1.8.0', platforms: { 'linux-x86_64': { url: `${origin()}/update.tar.gz`, signature } } }));
    } else if (request.url === '/update.tar.gz') {
      response.writeHead(200, { 'Content-Length': archive.length });
      const size = Math.ceil(archive.length / ARCHIVE_CHUNKS);
      for (let index = 0; index < ARCHIVE_CHUNKS; index += 1) {
        if (index === ARCHIVE_CHUNKS / 2) {
          halfSent();
          await released;
        }
        response.write(archive.subarray(index * size, (index + 1) * size));
        await new Promise((resolve) => setTimeout(resolve, 60));
      }
      response.end();
    } else {
      response.writeHead(404).end();
    }
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({ server, origin: origin(), half, release })));
}

describe('self-update', () => {
  let work;
  let standIn;
  let harness;
  let browser;
  let updates;
  let page;
  let installDir;

  before(async () => {
    work = mkdtempSync(join(tmpdir(), 'kestrine-update-e2e-'));
    makeCertificates(work);
    const key = minisignKey();
    standIn = await startStandIn();
    installDir = gatewayConfigDir({ port: standIn.port });
    writeFileSync(join(installDir, '.kestrine-installation'), '');
    writeFileSync(join(installDir, 'kestrine.yaml'), `${readFileSync(join(installDir, 'kestrine.yaml'), 'utf8')}updater:\n  public_key: ${key.setting}\n`);
    const content = join(work, 'content');
    mkdirSync(content);
    writeFileSync(join(content, 'kestrine.yaml'), readFileSync(join(installDir, 'kestrine.yaml')));
    writeFileSync(join(content, 'installed.txt'), 'version 1.8.0\n');
    writeFileSync(join(content, 'padding.bin'), randomBytes(256 * 1024));
    execFileSync('tar', ['-C', content, '-czf', join(work, 'update.tar.gz'), '.']);
    const archive = readFileSync(join(work, 'update.tar.gz'));
    updates = await startUpdateServer(work, archive, key.signatureOf(archive));
    writeFileSync(join(work, 'brand.json'), JSON.stringify({
      brandId: 'kestrine',
      update: { feedUrl: `${updates.origin}/manifest.json`, signedFeedUrl: `${updates.origin}/feed.json`, startupDelaySec: 1 },
    }));
    harness = await startHarness({
      args: ['--config-dir', installDir, '--update-ca', join(work, 'ca.pem')],
      env: { KESTRINE_BRAND_FILE: join(work, 'brand.json') },
    });
    browser = await launchBrowser();
    const context = await browser.newContext({ viewport: { width: 1100, height: 720 }, locale: 'en-US' });
    await context.addInitScript(() => localStorage.setItem('kestrine-locale', 'en'));
    page = await context.newPage();
    await loadPage(page, harness.url, { ready: () => window.__gatewayClient?.isConnected?.(), watched: [harness, standIn] });
    await page.waitForSelector('#app-loading-overlay.hidden', { state: 'attached' });
  });

  after(async () => {
    updates?.release();
    updates?.server.close();
    await browser?.close();
    await harness?.stop();
    await standIn?.stop();
    if (work) rmSync(work, { recursive: true, force: true });
    if (installDir) rmSync(installDir, { recursive: true, force: true });
  });

  test('the scheduled check announces the version in the banner and the settings item', guard, async (t) => {
    await page.waitForSelector('#update-banner:not(.hidden)');
    assert.equal(await page.textContent('#update-banner-text'), 'Version v1.8.0 is available');
    assert.ok(await page.$('#settings-btn.has-update-badge'));
    await saveScreenshot(page, 'update-banner-en', t);
    await switchLanguage(page, 'zh');
    assert.equal(await page.textContent('#update-banner-text'), '新版本 v1.8.0 已发布');
    await saveScreenshot(page, 'update-banner-zh', t);
    await switchLanguage(page, 'en');

    await page.click('#settings-btn');
    await page.click('.settings-tab[data-tab="diagnostics"]');
    await page.waitForSelector('#settings-tab-diagnostics.active');
    await page.locator('#update-settings-item').scrollIntoViewIfNeeded();
    assert.equal(await page.textContent('#update-latest-version'), 'v1.8.0');
    assert.equal(await page.textContent('#update-current-version'), 'v1.7.2');
    assert.equal(await page.textContent('#update-status-text'), 'A new version is available');
    assert.equal(await page.isDisabled('#update-download-btn'), false);
    await saveScreenshot(page, 'update-settings-en', t);
    await switchLanguage(page, 'zh');
    assert.equal(await page.textContent('#update-status-text'), '发现新版本');
    await saveScreenshot(page, 'update-settings-zh', t);
    await switchLanguage(page, 'en');
    await page.click('#settings-back-btn');
  });

  test('the dialog streams the download, then the archive is installed and the harness relaunches', guard, async (t) => {
    await page.click('#update-banner-action');
    await page.waitForSelector('#update-force-modal:not(.hidden)');
    await page.click('#update-force-action');
    await updates.half;
    await page.waitForFunction(() => document.getElementById('update-progress-percent').textContent === '50%');
    assert.equal(await page.textContent('#update-progress-text'), 'Downloading update 50%');
    assert.match(await page.textContent('#update-progress-bytes'), /^\d+\.\d KB \/ \d+\.\d KB$/);
    assert.equal(await page.$eval('#update-progress-fill', (fill) => fill.style.width), '50%');
    assert.ok(await page.$('#update-force-action[disabled]'));
    await saveScreenshot(page, 'update-dialog-progress-en', t);
    await switchLanguage(page, 'zh');
    assert.equal(await page.textContent('#update-progress-text'), '正在下载更新 50%');
    await saveScreenshot(page, 'update-dialog-progress-zh', t);
    assert.ok(!existsSync(join(installDir, 'installed.txt')));

    updates.release();
    const relaunched = () => harness.log.filter((line) => line.startsWith('kestrine-harness listening on')).length > 0;
    for (let tries = 0; tries < 300 && !relaunched(); tries += 1) await new Promise((resolve) => setTimeout(resolve, 100));
    assert.ok(relaunched(), harness.log.join('\n'));
    assert.ok(harness.log.some((line) => line.includes('Update 1.8.0 installed, relaunching')));
    assert.equal(readFileSync(join(installDir, 'installed.txt'), 'utf8'), 'version 1.8.0\n');
    assert.ok(existsSync(join(installDir, '.kestrine-installation')));
    assert.equal(harness.process.exitCode, null);
    // The relaunched version has started: the installation it replaced is gone.
    const previous = join(dirname(installDir), `.${basename(installDir)}.update-previous`);
    for (let tries = 0; tries < 100 && existsSync(previous); tries += 1) await new Promise((resolve) => setTimeout(resolve, 100));
    assert.ok(!existsSync(previous));
  });
});
