// The files pane of the side panel against the real host commands: it opens in the project's
// folder, browses into a subfolder and back, previews a Markdown file and an image, and
// offers a context menu on a row; a long listing's rows far out of view get their cells when
// scrolled to, and act on a click or right-click on any cell.

import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { caseLimitMs } from '../kit/limits.mjs';
import { pngImage } from './support/png.mjs';
import { docxBase64, pptxBase64, xlsxBase64 } from '../../web/test/support/office-files.js';
import { createProjectSession, expandPanel, openPane, panelState, saveScreenshot, selectSession, startPanelPage } from './support/panel.mjs';

const guard = { timeout: caseLimitMs };

// A small real PNG: 24 x 16 pixels, a horizontal colour ramp.
const rampPng = (width = 24, height = 16) => pngImage(width, height, (x) => [Math.round((x / width) * 255), 80, 200]);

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
  const office = join(projectDir, 'docs');
  writeFileSync(join(office, 'budget.xlsx'), Buffer.from(xlsxBase64([['item', 'cost'], ['desk', 120]]), 'base64'));
  writeFileSync(join(office, 'minutes.docx'), Buffer.from(await docxBase64({ paragraphs: ['Meeting minutes', 'Everyone agreed.'] }), 'base64'));
  writeFileSync(join(office, 'talk.pptx'), Buffer.from(await pptxBase64([['Opening', 'Why we are here']]), 'base64'));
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
  test('browses the project folder and previews office files, an image and a Markdown file', guard, async (t) => {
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
    assert.deepEqual(await rowNames(), ['budget.xlsx', 'guide.txt', 'minutes.docx', 'talk.pptx']);
    assert.equal((await panelState(page)).find((tab) => tab.id === pane.id).label, 'docs');
    await clickRow('budget.xlsx');
    await page.waitForSelector('.file-pane-viewer .file-preview-office-xlsx table');
    assert.match(await page.textContent('.file-pane-viewer table'), /desk/);
    await clickRow('minutes.docx');
    await page.waitForSelector('.file-pane-viewer .file-preview-office-docx p');
    assert.match(await page.textContent('.file-pane-viewer .file-preview-office-docx'), /Everyone agreed\./);
    await clickRow('talk.pptx');
    await page.waitForSelector('.file-pane-viewer .pptx-slide');
    assert.match(await page.textContent('.file-pane-viewer .pptx-slide'), /Opening/);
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

  test('fills the rows of a long listing when scrolled to; their icon and size cells act like the row', guard, async () => {
    const many = join(projectDir, 'many');
    mkdirSync(many);
    for (let index = 0; index < 300; index += 1) writeFileSync(join(many, `entry-${String(index).padStart(3, '0')}.txt`), 'x'.repeat(index));
    await page.click('.file-pane-btn[title="Refresh"]');
    await page.waitForSelector('.file-pane-row[data-path$="/many"]');
    await clickRow('many');
    await waitForCrumb(many);
    await page.waitForFunction(() => document.querySelectorAll('.file-pane-row').length === 300);
    const last = '.file-pane-row[data-path$="/entry-299.txt"]';
    assert.equal(await page.locator(`${last} .file-pane-row-name`).count(), 0);
    await page.$eval('.file-pane-list', (list) => { list.scrollTop = list.scrollHeight; });
    await page.waitForSelector(`${last} .file-pane-row-name`);
    const cells = await page.$$eval(`${last} > span`, (nodes) => nodes.map((node) => node.textContent));
    assert.deepEqual(cells, ['📝', 'entry-299.txt', '299 B']);
    assert.equal(await page.getAttribute(last, 'title'), join(many, 'entry-299.txt'));

    await page.click(`${last} .file-pane-row-icon`);
    await page.waitForFunction(() => document.querySelector('.file-pane-viewer')?.textContent.includes('xxxx'));
    assert.deepEqual(await page.$$eval('.file-pane-row.selected', (nodes) => nodes.map((node) => node.dataset.path)), [join(many, 'entry-299.txt')]);
    await page.evaluate(() => {
      navigator.clipboard.writeText = async (text) => { window.copiedText = text; };
    });
    await page.click('.file-pane-row[data-path$="/entry-298.txt"] .file-pane-row-meta', { button: 'right' });
    await page.click('.file-context-menu .panel-add-item:text("Copy file name")');
    await page.waitForFunction(() => window.copiedText === 'entry-298.txt');
    assert.equal(await page.locator('.file-context-menu').count(), 0);
    assert.deepEqual(run.errors, []);
  });
});
