// The files pane of the side panel against the real host commands: it opens in the project's
// folder, browses into a subfolder and back, previews a Markdown file and an image, and
// offers a context menu on a row.

import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { deflateSync } from 'node:zlib';
import { after, before, describe, test } from 'node:test';
import { createProjectSession, expandPanel, openPane, panelState, saveScreenshot, selectSession, startPanelPage } from './support/panel.mjs';

const guard = { timeout: 120_000 };

// A small real PNG: 24 x 16 pixels, a horizontal colour ramp.
function rampPng(width = 24, height = 16) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (bytes) => {
    let c = 0xffffffff;
    for (const byte of bytes) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const sum = Buffer.alloc(4);
    sum.writeUInt32BE(crc(body));
    return Buffer.concat([length, body, sum]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const rows = [];
  for (let y = 0; y < height; y += 1) {
    rows.push(0);
    for (let x = 0; x < width; x += 1) rows.push(Math.round((x / width) * 255), 80, 200);
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(Buffer.from(rows))),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

let run;
let page;
let projectDir;

before(async () => {
  projectDir = mkdtempSync(join(tmpdir(), 'kestrine-files-'));
  writeFileSync(join(projectDir, 'README.md'), '# Project notes\n\nA paragraph with **bold** text.\n\n- first\n- second\n');
  writeFileSync(join(projectDir, 'picture.png'), rampPng());
  writeFileSync(join(projectDir, '.secret'), 'hidden\n');
  mkdirSync(join(projectDir, 'docs'));
  writeFileSync(join(projectDir, 'docs', 'guide.txt'), 'line one\nline two\n');
  run = await startPanelPage({ viewport: { width: 1400, height: 860 } });
  ({ page } = run);
});

after(async () => {
  await run?.stop();
  if (projectDir) rmSync(projectDir, { recursive: true, force: true });
});

const rowNames = () => page.$$eval('.file-pane-list .file-pane-row .file-pane-row-name', (nodes) => nodes.map((node) => node.textContent));
const crumbText = () => page.textContent('.file-pane-crumb');
const waitForCrumb = (folder) => page.waitForFunction((wanted) => document.querySelector('.file-pane-crumb')?.textContent === wanted, folder);
const clickRow = (name) => page.click(`.file-pane-row[data-path$="/${name}"]`);

describe('files pane', () => {
  test('browses the project folder and previews a Markdown file and an image', guard, async (t) => {
    const { sessionId } = await createProjectSession(page, { directory: projectDir, name: 'Files project' });
    await selectSession(page, sessionId);
    await expandPanel(page);
    await page.evaluate(() => {
      const panel = document.getElementById('artifacts-panel');
      panel.style.width = '760px';
    });
    const pane = await openPane(page, 'files', { viaMenu: true });
    await waitForCrumb(projectDir);
    assert.deepEqual(await rowNames(), ['docs', 'picture.png', 'README.md']);
    const folderName = projectDir.split('/').pop();
    await page.waitForFunction((id) => document.querySelector(`.panel-tab[data-pane-id="${id}"] .panel-tab-label`)?.textContent !== 'Files', pane.id);
    assert.equal((await panelState(page)).find((tab) => tab.id === pane.id).label, folderName);

    await clickRow('docs');
    await waitForCrumb(join(projectDir, 'docs'));
    assert.deepEqual(await rowNames(), ['guide.txt']);
    assert.equal((await panelState(page)).find((tab) => tab.id === pane.id).label, 'docs');
    await page.click('.file-pane-btn[title="Parent folder"]');
    await waitForCrumb(projectDir);
    assert.deepEqual(await rowNames(), ['docs', 'picture.png', 'README.md']);

    await clickRow('picture.png');
    await page.waitForSelector('.file-pane-viewer .file-preview-image-container img');
    const image = await page.$eval('.file-pane-viewer img', (img) => ({ src: img.src.slice(0, 22), alt: img.alt }));
    assert.deepEqual(image, { src: 'data:image/png;base64,', alt: 'picture.png' });

    await clickRow('README.md');
    await page.waitForSelector('.file-pane-viewer .file-preview-markdown h1');
    assert.equal(await page.textContent('.file-pane-viewer .file-preview-markdown h1'), 'Project notes');
    assert.equal(await page.textContent('.file-pane-viewer .file-preview-markdown strong'), 'bold');
    const selected = await page.$$eval('.file-pane-row.selected', (nodes) => nodes.map((node) => node.dataset.path));
    assert.deepEqual(selected, [join(projectDir, 'README.md')]);
    assert.equal(await crumbText(), projectDir);
    await saveScreenshot(page, 'files-pane-markdown', t);
    assert.deepEqual(run.errors, []);
  });

  test('shows hidden entries on request and offers the row menu until Escape', guard, async () => {
    await page.click('.file-pane-btn[title="Show hidden files"]');
    await page.waitForFunction(() => document.querySelectorAll('.file-pane-row').length === 4);
    assert.deepEqual(await rowNames(), ['docs', '.secret', 'picture.png', 'README.md']);
    assert.equal(await page.getAttribute('.file-pane-row.is-hidden-entry', 'data-path'), join(projectDir, '.secret'));
    assert.equal(await page.evaluate(() => localStorage.getItem('kestrine-files-pane-hidden')), '1');

    await page.click(`.file-pane-row[data-path$="/README.md"]`, { button: 'right' });
    const items = await page.$$eval('.file-context-menu .panel-add-item', (nodes) => nodes.map((node) => node.textContent));
    assert.deepEqual(items, ['Copy path', 'Copy file name', 'Open', 'Show in folder']);
    const inside = await page.$eval('.file-context-menu', (menu) => {
      const box = menu.getBoundingClientRect();
      return box.left >= 8 && box.top >= 8 && box.right <= window.innerWidth - 8 && box.bottom <= window.innerHeight - 8;
    });
    assert.equal(inside, true);
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('.file-context-menu').count(), 0);
    assert.deepEqual(run.errors, []);
  });
});
