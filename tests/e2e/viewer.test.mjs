// The preview page in the browser: files of each kind, made in a temporary folder, read
// through the harness's real file commands and rendered, with a screenshot of each.

import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { caseLimitMs } from '../kit/limits.mjs';
import { harnessPath, launchBrowser, pageUrl, startHarness } from './support/harness.mjs';
import { pngImage } from './support/png.mjs';
import { docxBase64, pptxBase64, xlsxBase64 } from '../../web/test/support/office-files.js';

const guard = { timeout: caseLimitMs };
const viewport = { width: 820, height: 620 };
const outputDir = dirname(harnessPath());
// A 96 x 64 PNG of colour bands, made by hand so the test needs no image library.
const bands = [[230, 57, 70], [241, 250, 238], [69, 123, 157]];
const bandsPng = (width = 96, height = 64) => pngImage(width, height, (x) => bands[Math.floor((x * bands.length) / width)]);

let harness;
let browser;
let folder;

before(async () => {
  folder = mkdtempSync(join(tmpdir(), 'kestrine viewer #'));
  harness = await startHarness();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await harness?.stop();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

function makeFile(name, content) {
  const path = join(folder, name);
  writeFileSync(path, content);
  return path;
}

async function openPreview(t, path, shotName) {
  const context = await browser.newContext({ viewport, locale: 'en-US' });
  await context.addInitScript(() => localStorage.setItem('kestrine-locale', 'en'));
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  await page.goto(pageUrl(harness, '/preview.html', { window: 'preview-0b4e7c1a-5d2f-4a8e-9c3b-6f1e2d3c4b5a', query: { file: path } }));
  return {
    page,
    problems,
    async shoot() {
      const shot = join(outputDir, `viewer-${shotName}.png`);
      await page.screenshot({ path: shot });
      t.diagnostic(`screenshot of the ${shotName} preview: ${shot}`);
    },
    close: () => context.close(),
  };
}

describe('preview page', () => {
  test('Markdown renders with its name, icon and size in the title bar', guard, async (t) => {
    const source = '# Release notes\n\n| step | done |\n|---|---|\n| build | yes |\n\n```js\nconst x = 1;\n```\n';
    const path = makeFile('notes #1?.md', source);
    const view = await openPreview(t, path, 'markdown');
    await view.page.waitForSelector('.file-preview-markdown h1');
    assert.equal(await view.page.title(), '预览');
    assert.equal(await view.page.getAttribute('html', 'lang'), 'en');
    assert.equal(await view.page.textContent('#p-name'), 'notes #1?.md');
    assert.equal(await view.page.textContent('#p-icon'), '📝');
    assert.equal(await view.page.textContent('#p-size'), `${Buffer.byteLength(source)} B`);
    assert.equal(await view.page.textContent('.file-preview-markdown h1'), 'Release notes');
    assert.equal(await view.page.locator('.table-wrapper table td').first().textContent(), 'build');
    assert.equal(await view.page.getAttribute('#p-open', 'title'), 'Open with default app');
    await view.shoot();
    assert.deepEqual(view.problems, []);
    await view.close();
  });

  test('an image is shown from its data URL', guard, async (t) => {
    const path = makeFile('pixels.png', bandsPng());
    const view = await openPreview(t, path, 'image');
    const image = view.page.locator('.file-preview-image-container img');
    await image.waitFor();
    await view.page.waitForFunction(() => document.querySelector('.file-preview-image-container img')?.naturalWidth === 96);
    assert.equal(await image.getAttribute('alt'), 'pixels.png');
    assert.equal(await view.page.textContent('#p-icon'), '🖼');
    await view.shoot();
    await view.close();
  });

  test('a spreadsheet shows its first sheet, converted in a worker', guard, async (t) => {
    const path = makeFile('budget.xlsx', Buffer.from(xlsxBase64([['item', 'cost'], ['desk', 120], ['<b>lamp</b>', 35]]), 'base64'));
    const view = await openPreview(t, path, 'spreadsheet');
    await view.page.waitForSelector('.file-preview-office-xlsx table');
    const cells = await view.page.locator('.file-preview-office-xlsx td').allTextContents();
    assert.deepEqual(cells, ['item', 'cost', 'desk', '120', '<b>lamp</b>', '35']);
    assert.equal(await view.page.locator('.file-preview-office-xlsx b').count(), 0);
    await view.shoot();
    assert.deepEqual(view.problems, []);
    await view.close();
  });

  test('a Word document is converted', guard, async (t) => {
    const content = await docxBase64({ paragraphs: ['Meeting minutes', 'Everyone agreed.'], link: { text: 'bad link', target: 'javascript:alert(1)' } });
    const path = makeFile('minutes.docx', Buffer.from(content, 'base64'));
    const view = await openPreview(t, path, 'word');
    await view.page.waitForSelector('.file-preview-office-docx p');
    assert.deepEqual((await view.page.locator('.file-preview-office-docx p').allTextContents()).slice(0, 2), ['Meeting minutes', 'Everyone agreed.']);
    assert.equal(await view.page.locator('.file-preview-office-docx a[href^="javascript"]').count(), 0);
    await view.shoot();
    await view.close();
  });

  test('a presentation lists its slide texts in order', guard, async (t) => {
    const slides = Array.from({ length: 11 }, (_, i) => [`Topic ${i + 1}`, `Point for slide ${i + 1}`]);
    const path = makeFile('talk.pptx', Buffer.from(await pptxBase64(slides), 'base64'));
    const view = await openPreview(t, path, 'presentation');
    await view.page.waitForSelector('.pptx-slide');
    const headings = await view.page.locator('.pptx-slide-num').allTextContents();
    assert.deepEqual(headings, slides.map((_, i) => `Slide ${i + 1}`));
    assert.equal(await view.page.textContent('#p-icon'), '📙');
    await view.shoot();
    await view.close();
  });

  test('an HTML file runs its scripts in a frame that reaches neither the page, its storage nor the command channel', guard, async (t) => {
    const script = `
      const out = [];
      try { parent.document.title = 'reached'; out.push('page:reached'); } catch (e) { out.push('page:blocked'); }
      try { out.push(localStorage.getItem('kestrine-probe') === null ? 'storage:own' : 'storage:shared'); } catch (e) { out.push('storage:blocked'); }
      out.push(window.__KESTRINE_IPC__ || window.kestrineHost ? 'bridge:present' : 'bridge:none');
      out.push(document.referrer.includes('token') ? 'token:leaked' : 'token:unknown');
      const socket = new WebSocket('ws://127.0.0.1:${harness.port}/ipc?window=main');
      const done = (result) => { out.push(result); document.getElementById('out').textContent = 'script ran; ' + out.join(' '); };
      socket.onopen = () => done('channel:open');
      socket.onerror = () => done('channel:refused');`;
    const path = makeFile('report.html', `<h1>framed</h1><p id="out"></p><script>${script}</script>`);
    const context = await browser.newContext({ viewport, locale: 'en-US' });
    await context.addInitScript(() => {
      if (location.hostname === '127.0.0.1') localStorage.setItem('kestrine-probe', 'app storage');
    });
    const page = await context.newPage();
    await page.goto(pageUrl(harness, '/preview.html', { window: 'preview-5a1e', query: { file: path } }));
    const frame = page.frameLocator('iframe.file-preview-html');
    await frame.locator('#out', { hasText: 'script ran' }).waitFor();
    // The frame's own storage may be partitioned away as a third party's; the pages' never shows.
    assert.match(await frame.locator('#out').textContent(), /^script ran; page:blocked storage:(own|blocked) bridge:none token:unknown channel:refused$/);
    assert.equal(await frame.locator('h1').textContent(), 'framed');
    assert.equal(await page.title(), '预览');
    const shot = join(outputDir, 'viewer-html.png');
    await page.screenshot({ path: shot });
    t.diagnostic(`screenshot of the html preview: ${shot}`);
    await context.close();
  });

  test('copy takes the text of the shown code; an image gives nothing to copy', guard, async (t) => {
    const source = 'fn main() {\n    println!("<hi>");\n}\n';
    const view = await openPreview(t, makeFile('main.rs', source), 'code');
    await view.page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: harness.origin });
    await view.page.waitForSelector('.file-preview-code');
    assert.deepEqual(await view.page.locator('.file-preview-line-numbers span').allTextContents(), ['1', '2', '3', '4']);
    await view.page.click('#p-copy');
    await view.page.waitForFunction((expected) => navigator.clipboard.readText().then((text) => text === expected), source);
    await view.shoot();

    await view.page.goto(pageUrl(harness, '/preview.html', { window: 'preview-2', query: { file: makeFile('dot.png', bandsPng()) } }));
    await view.page.waitForSelector('.file-preview-image-container img');
    await view.page.evaluate(() => navigator.clipboard.writeText('before'));
    await view.page.click('#p-copy');
    assert.equal(await view.page.evaluate(() => navigator.clipboard.readText()), 'before');
    await view.close();
  });

  test('a missing file shows the read failure; no file parameter says so', guard, async (t) => {
    const gone = join(folder, 'gone.txt');
    const view = await openPreview(t, gone, 'missing');
    await view.page.waitForSelector('.file-preview-unsupported');
    assert.equal(await view.page.textContent('.file-preview-unsupported-text'), `Preview failed: 文件不存在: ${gone}`);
    assert.equal(await view.page.textContent('#p-size'), '');
    await view.page.goto(pageUrl(harness, '/preview.html', { window: 'preview-1' }));
    assert.equal(await view.page.textContent('#p-body'), 'No file specified');
    await view.close();
  });
});
