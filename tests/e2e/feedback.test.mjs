// The feedback window's page against a local feedback server: the form is checked, the
// attachments keep their limits (six files, 10 MiB each, names shown as text), and the report
// arrives as one multipart request; a failing answer keeps the form and allows a new send.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, truncateSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { caseLimitMs } from '../kit/limits.mjs';
import { registerServer, startAll } from '../kit/teardown.mjs';
import { harnessPath, ipcUrl, launchBrowser, loadPage, pageUrl, startHarness } from './support/harness.mjs';
import { rawCall } from './support/raw-ipc.mjs';
import { dirname } from 'node:path';

const guard = { timeout: caseLimitMs };

// Collects each POST as a parsed multipart body; `status` sets the next answer.
function feedbackServer() {
  const received = [];
  const answer = { status: 200, body: '{"ok":true}' };
  const server = registerServer('the feedback server', createServer(async (request, response) => {
    const chunks = [];
    for await (const chunk of request) chunks.push(chunk);
    const form = await new Request('http://x/', { method: 'POST', headers: { 'content-type': request.headers['content-type'] }, body: Buffer.concat(chunks) }).formData();
    received.push({ path: request.url, form });
    response.writeHead(answer.status, { 'access-control-allow-origin': '*', 'content-type': 'text/plain' });
    response.end(answer.body);
  }));
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({ server, received, answer, url: `http://127.0.0.1:${server.address().port}/api/feedback/submit` })));
}

describe('feedback window', () => {
  let harness;
  let browser;
  let page;
  let service;
  let files;

  before(async () => {
    files = mkdtempSync(join(tmpdir(), 'kestrine-feedback-'));
    ({ harness, browser, service } = await startAll({ harness: startHarness(), browser: launchBrowser(), service: feedbackServer() }));
    page = await browser.newPage({ viewport: { width: 480, height: 580 } });
    await page.addInitScript((url) => {
      localStorage.setItem('kestrine-feedback-endpoint', url);
      localStorage.setItem('kestrine-test-hooks', '1');
      if (!localStorage.getItem('kestrine-locale')) localStorage.setItem('kestrine-locale', 'en');
    }, service.url);
    await loadPage(page, pageUrl(harness, '/feedback', { window: 'feedback-window' }), { watched: [harness] });
    await page.waitForSelector('#fb-submit:not(:empty)');
  });

  after(async () => {
    await browser?.close();
    await harness?.stop();
    service?.server.close();
    if (files) rmSync(files, { recursive: true, force: true });
  });

  // The harness has no system file dialog, so the page falls back to the browser's picker.
  async function attach(paths) {
    await page.evaluate(() => window.__kestrineFeedback.setPathPicker(async () => { throw new Error('no dialog here'); }));
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#fb-add-file')]);
    assert.equal(chooser.isMultiple(), true);
    await chooser.setFiles(paths);
  }

  test('a missing title or description is refused inline and nothing is sent', guard, async () => {
    await page.click('#fb-submit');
    assert.equal(await page.textContent('#fb-hint'), 'Please enter a title');
    assert.equal(await page.getAttribute('#fb-hint', 'class'), 'fb-hint error');
    await page.fill('#fb-title', '  Crash  ');
    await page.click('#fb-submit');
    assert.equal(await page.textContent('#fb-hint'), 'Please enter a description');
    assert.equal(service.received.length, 0);
  });

  test('attachments: a 12 MiB file is skipped, names show literally, and the seventh is refused', guard, async (t) => {
    const big = join(files, 'huge.log');
    writeFileSync(big, '');
    truncateSync(big, 12 * 1024 * 1024);
    const small = ['<i>shot.png', 'a.txt', 'b.json'].map((name, index) => {
      const path = join(files, name);
      writeFileSync(path, `content ${index}`);
      return path;
    });
    await attach([small[0], big, small[1], small[2]]);
    await page.waitForFunction(() => document.querySelectorAll('.fb-file-item').length === 3);
    assert.equal(await page.textContent('#fb-hint'), 'File too large (max 10MB): huge.log');
    assert.equal(await page.textContent('.fb-file-item .fname'), '<i>shot.png (0.0MB)');
    assert.equal(await page.locator('.fb-file-item i').count(), 0);
    await attach([small[1], small[1], small[2], small[2], small[0]]);
    await page.waitForFunction(() => document.querySelectorAll('.fb-file-item').length === 6);
    assert.equal(await page.textContent('#fb-hint'), 'Max 6 attachments allowed');
    await page.click('.fb-file-item:nth-child(6) .fremove');
    assert.equal(await page.locator('.fb-file-item').count(), 5);
    await page.screenshot({ path: join(dirname(harnessPath()), 'feedback-en.png') });
    t.diagnostic(`screenshot: ${join(dirname(harnessPath()), 'feedback-en.png')}`);
  });

  test('a failing answer keeps the form; a successful send posts the report and resets the form', guard, async (t) => {
    await page.click('.fb-type-btn[data-type="feature_request"]');
    await page.fill('#fb-content', ' It crashes when I click. ');
    service.answer.status = 500;
    service.answer.body = 'server down';
    await page.click('#fb-submit');
    await page.waitForFunction(() => document.getElementById('fb-hint').textContent.startsWith('Error'));
    assert.equal(await page.textContent('#fb-hint'), 'Error: 500: server down');
    assert.equal(await page.isDisabled('#fb-submit'), false);
    assert.equal(await page.inputValue('#fb-title'), '  Crash  ');

    service.answer.status = 200;
    service.answer.body = '{"ok":true}';
    await page.click('#fb-submit');
    await page.waitForFunction(() => document.getElementById('fb-hint').classList.contains('success'));
    assert.equal(await page.textContent('#fb-hint'), 'Feedback submitted. Thank you!');
    const { path, form } = service.received.at(-1);
    assert.equal(path, '/api/feedback/submit');
    const payload = JSON.parse(form.get('payload'));
    assert.deepEqual(Object.keys(payload), ['feedback_type', 'title', 'content', 'source', 'client_platform', 'client_os', 'app_version']);
    assert.deepEqual([payload.feedback_type, payload.title, payload.content, payload.source, payload.client_os],
      ['feature_request', 'Crash', 'It crashes when I click.', 'kestrine-desktop', 'linux']);
    const sent = form.getAll('files');
    assert.deepEqual(sent.map((file) => [file.name, file.type]), [
      ['<i>shot.png', 'image/png'], ['a.txt', 'text/plain'], ['b.json', 'application/json'], ['a.txt', 'text/plain'], ['a.txt', 'text/plain'],
    ]);
    assert.equal(await sent[0].text(), 'content 0');
    assert.equal(await page.inputValue('#fb-title'), '');
    assert.equal(await page.locator('.fb-file-item').count(), 0);
    assert.equal(await page.isDisabled('#fb-submit'), false);
    // The window closes by itself (it is only hidden) and reopens without the old notice.
    await page.waitForFunction(() => document.getElementById('fb-hint').textContent === '', null, { timeout: 5000 });
    assert.equal(await page.getAttribute('#fb-hint', 'class'), 'fb-hint');

    await page.evaluate(() => localStorage.setItem('kestrine-locale', 'zh'));
    await page.reload();
    await page.waitForSelector('#fb-submit:not(:empty)');
    assert.equal(await page.textContent('#fb-submit'), '提交');
    await page.screenshot({ path: join(dirname(harnessPath()), 'feedback-zh.png') });
    t.diagnostic(`screenshot: ${join(dirname(harnessPath()), 'feedback-zh.png')}`);
  });

  // Picked in the (scripted) file dialog, a device and a pipe report a size of 0: the page
  // skips what is not a file, and the host would refuse to read it anyway.
  test('a device and a pipe picked as attachments are skipped at once', guard, async (t) => {
    const pipe = join(files, 'pipe');
    execFileSync('mkfifo', [pipe]);
    const note = join(files, 'note.txt');
    writeFileSync(note, 'note');
    const pick = async (paths) => {
      const queued = await rawCall(ipcUrl(harness, { window: 'feedback-window' }), { id: 1, cmd: 'harness.queue_open_dialog', args: { paths } });
      assert.equal(queued.answer?.value, true);
      await page.click('#fb-add-file');
    };
    await pick(['/dev/zero', pipe, note]);
    await page.waitForFunction(() => document.querySelectorAll('.fb-file-item').length === 1);
    assert.equal(await page.textContent('#fb-hint'), 'pipe 不是可以附加的文件，已跳过');
    assert.equal(await page.textContent('.fb-file-item .fname'), 'note.txt (0.0MB)');
    await page.locator('#fb-hint').scrollIntoViewIfNeeded();
    await page.screenshot({ path: join(dirname(harnessPath()), 'feedback-not-a-file-zh.png') });

    await page.evaluate(() => localStorage.setItem('kestrine-locale', 'en'));
    await page.reload();
    await page.waitForSelector('#fb-submit:not(:empty)');
    await pick([note, '/dev/zero']);
    await page.waitForFunction(() => document.getElementById('fb-hint').textContent !== '');
    assert.equal(await page.textContent('#fb-hint'), 'Not a file that can be attached: zero');
    assert.equal(await page.locator('.fb-file-item').count(), 1);
    await page.locator('#fb-hint').scrollIntoViewIfNeeded();
    await page.screenshot({ path: join(dirname(harnessPath()), 'feedback-not-a-file-en.png') });
    t.diagnostic(`screenshots: feedback-not-a-file-zh.png, feedback-not-a-file-en.png in ${dirname(harnessPath())}`);
  });
});
