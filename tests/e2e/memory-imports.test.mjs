// The memory, evolution and import settings pages against the stand-in gateway: search and
// delete a memory, page through memories, distillation cards, an evolution confirmation card
// that survives a re-render, and a preview and run of a conversation import from fixture
// folders; then a conversation shared as a PNG image.

import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { writeClaudeHome, writeCodexHome } from '../../gateway/testkit/import-fixtures.js';
import { caseLimitMs } from '../kit/limits.mjs';
import { harnessPath } from './support/harness.mjs';
import { createSession, openSettingsTab, saveScreenshot, screenshotsBothLanguages as shootBothLanguages, selectSession, startPanelPage, switchLanguage } from './support/panel.mjs';

const guard = { timeout: caseLimitMs };

// Settings pages are shot from the top; `refresh` redraws what the language changes.
const screenshotsBothLanguages = (page, name, t, refresh = async () => {}) => shootBothLanguages(page, name, t, async () => {
  await page.evaluate(() => { document.getElementById('settings-view').scrollTop = 0; });
  await refresh();
});

const control = (page, payload) => page.evaluate((body) => window.__gatewayClient.request('standin.control', body), payload);
const framesOf = (standIn, type) => standIn.frames().filter((entry) => entry.frame?.type === type).map((entry) => entry.frame);

const memory = (index) => ({
  id: `mem-${index}`, content: index === 3 ? 'The user likes <b>green</b> tea in the morning.' : `Memory number ${index} about work`,
  tags: index === 3 ? ['drink', 'habit'] : [], sourceFile: `/data/memory/day-${index}.md`, createdAt: Date.UTC(2026, 0, index + 1, 9, 30),
});

describe('memory, evolution and imports', () => {
  let run;
  let page;
  let root;

  before(async () => {
    root = mkdtempSync(join(tmpdir(), 'kestrine-imports-'));
    run = await startPanelPage({ env: { STANDIN_CONTROL: '1' } });
    ({ page } = run);
    await page.waitForSelector('#app-loading-overlay.hidden', { state: 'attached' });
    await page.evaluate(() => window.__kestrineMemory.setNativeConfirm(async () => true));
  });

  after(async () => {
    await run?.stop();
    if (root) rmSync(root, { recursive: true, force: true });
  });

  test('memories page in two pages, are searched, and one is deleted from the search results', guard, async (t) => {
    await control(page, { state: { memory: Array.from({ length: 16 }, (_, index) => memory(index)) } });
    await openSettingsTab(page, 'memory');
    await page.waitForFunction(() => document.getElementById('memory-page-info').textContent === '1 / 2');
    assert.equal(await page.locator('#memory-list .memory-item').count(), 15);
    assert.equal(await page.textContent('#memory-stat-total'), '16');
    await page.click('#memory-next-btn');
    await page.waitForFunction(() => document.getElementById('memory-page-info').textContent === '2 / 2');
    assert.equal(await page.locator('#memory-list .memory-item').count(), 1);

    await page.fill('#memory-search-input', 'green tea');
    await page.press('#memory-search-input', 'Enter');
    const found = page.locator('#memory-list .memory-item');
    // The second page also holds one row: wait for the search's own row.
    await page.waitForFunction(() => [...document.querySelectorAll('#memory-list .memory-item-title')].map((node) => node.textContent).join()
      === 'The user likes <b>green</b> tea in the morning.');
    assert.equal(await found.locator('.memory-item-score').textContent(), '100%');
    assert.equal(await found.locator('.memory-item-source').textContent(), 'day-3.md');
    assert.equal(await page.isVisible('#memory-pager'), false);
    await found.locator('.memory-item-header').click();
    assert.match(await found.locator('.memory-item-body').textContent(), /Tags: #drink #habit$/);
    await screenshotsBothLanguages(page, 'settings-memory', t);

    const searches = () => framesOf(run.standIn, 'memory.search').map((frame) => frame.payload.query);
    const before = searches().length;
    await found.locator('.memory-item-delete').click();
    await page.waitForFunction(() => document.querySelector('#memory-list .memory-empty')?.textContent === 'No matching memories');
    assert.equal(searches().length, before + 1);
    assert.ok(searches().every((query) => query === 'green tea'), JSON.stringify(searches()));
    assert.equal(await page.textContent('#memory-stat-total'), '15');
    await page.click('#memory-search-clear');
    await page.waitForFunction(() => document.querySelectorAll('#memory-list .memory-item').length === 15);
  });

  test('distillation cards filter by layer and a card is deleted', guard, async () => {
    await openSettingsTab(page, 'memory');
    await page.waitForSelector('#distillation-section:not(.hidden) .distill-card');
    assert.equal(await page.textContent('#distill-card-count'), '2 cards');
    await page.click('.distill-layer-tab[data-layer="Mini"]');
    await page.waitForFunction(() => document.querySelectorAll('.distill-card').length === 1);
    const bar = await page.$eval('.distill-quality-fill', (node) => node.style.width);
    assert.equal(bar, '45%');
    await page.click('.distill-card-delete');
    await page.waitForSelector('#distill-card-empty:not(.hidden)');
    assert.equal(await page.textContent('#distill-mini-count'), '0');
    await page.click('.distill-layer-tab[data-layer=""]');
    await page.waitForFunction(() => document.querySelectorAll('.distill-card').length === 1);
  });

  test('the evolution page lists skills; a tool confirmation card answers once and survives a re-render', guard, async (t) => {
    await openSettingsTab(page, 'evolution');
    await page.waitForSelector('#evo-skills-list .evo-item');
    assert.equal(await page.textContent('#evo-stat-skills'), '1');
    assert.equal(await page.textContent('#evo-tools-list .evo-item-title'), '🛠️ word_count');
    await screenshotsBothLanguages(page, 'settings-evolution', t, () => page.click('#evo-refresh-btn').then(() => page.waitForSelector('#evo-skills-list .evo-item')));

    await page.click('#settings-back-btn');
    await control(page, { push: { type: 'evolution.confirm', payload: { requestId: 'req-1', toolName: 'csv_join', validationStatus: 'WARN', confirmMessage: 'Joins **two** CSV files\n<script>x</script>' } } });
    const card = page.locator('#messages .evo-confirm-card');
    await card.waitFor();
    assert.equal(await card.locator('.evo-confirm-body b').textContent(), 'two');
    assert.equal(await card.locator('.evo-confirm-body script').count(), 0);
    await page.evaluate(() => { document.getElementById('messages').innerHTML = ''; });
    await card.waitFor();
    await card.locator('.evo-confirm-approve').click();
    await card.locator('.evo-confirm-result.approved').waitFor();
    const answers = () => framesOf(run.standIn, 'evolution.confirm.response').map((frame) => frame.payload);
    for (let tries = 0; tries < 50 && answers().length === 0; tries += 1) await new Promise((resolve) => setTimeout(resolve, 100));
    assert.deepEqual(answers(), [{ requestId: 'req-1', approved: true }]);
  });

  test('an import previews the fixture folders and imports the chosen projects into the sidebar', guard, async (t) => {
    const present = join(root, 'alpha');
    mkdirSync(present);
    const codexHome = join(root, 'codex');
    writeCodexHome(codexHome, [
      { cwd: present, sessions: [['First question', 'First answer'], ['Second question', 'Second answer']], archived: 1 },
      { cwd: join(root, 'missing-folder'), sessions: [['Lost question', 'Lost answer']] },
    ]);
    const claudeHome = join(root, 'claude');
    writeClaudeHome(claudeHome, [{ cwd: present, sessions: [['Claude question', 'Claude answer']] }]);

    await openSettingsTab(page, 'files');
    await page.fill('#codex-import-home', codexHome);
    await page.click('#codex-import-scan');
    await page.waitForSelector('#codex-import-preview:not(.hidden) .codex-import-project');
    assert.equal(await page.textContent('#codex-import-status'), 'Found 2 projects');
    assert.equal(await page.textContent('#codex-import-summary'), '2 projects · 3 conversations selected');
    const rows = page.locator('.codex-import-project');
    assert.equal(await rows.nth(0).locator('.codex-import-project-counts').textContent(), '2 conversations · 1 archived · 0 imported');
    await rows.nth(1).locator('.codex-import-replacement').fill(`  ${join(root, 'replacement')} `);
    await screenshotsBothLanguages(page, 'settings-import', t, async () => {
      await page.evaluate(() => { document.getElementById('codex-import-card').scrollIntoView(); });
    });

    await control(page, { fault: 'error-reply:imports.codex.import' });
    await page.click('#codex-import-run');
    await page.waitForFunction(() => document.getElementById('codex-import-status').dataset.state === 'error');
    assert.match(await page.textContent('#codex-import-status'), /^Import failed/);
    await control(page, { clear: true });
    assert.equal(await rows.nth(1).locator('.codex-import-replacement').inputValue(), `  ${join(root, 'replacement')} `);

    await page.click('#codex-import-run');
    await page.waitForFunction(() => document.getElementById('codex-import-status').dataset.state === 'success');
    assert.equal(await page.textContent('#codex-import-status'),
      'Import finished: 2 projects created, 0 reused, 3 conversations and 6 messages imported, 0 conversations skipped.');
    const sent = framesOf(run.standIn, 'imports.codex.import').at(-1).payload;
    assert.deepEqual(sent.workspaceOverrides, { [sent.projectIds[1]]: join(root, 'replacement') });
    await page.waitForFunction(() => [...document.querySelectorAll('#sidebar *')].some((node) => node.textContent === 'missing-folder'));

    await page.selectOption('#codex-import-provider', 'claude');
    assert.equal(await page.isVisible('#codex-import-archived-row'), false);
    await page.fill('#codex-import-home', claudeHome);
    await page.click('#codex-import-scan');
    await page.waitForSelector('.codex-import-project .codex-import-reuse');
    assert.equal(await page.textContent('.codex-import-project-counts'), '1 conversations · 0 imported');
    await page.fill('#codex-import-home', join(root, 'nothing-here'));
    await page.click('#codex-import-scan');
    await page.waitForFunction(() => document.getElementById('codex-import-status').textContent === 'No projects found in Claude Code');
    assert.equal(await page.isDisabled('#codex-import-run'), true);
  });

  test('a conversation is shared as a PNG of the selected messages', guard, async (t) => {
    page.on('console', (message) => { if (message.text().includes('[ShareImage]')) t.diagnostic(message.text()); });
    await page.click('#settings-back-btn').catch(() => {});
    const sessionId = await createSession(page, { title: 'Share me' });
    await selectSession(page, sessionId);
    await page.fill('#message-input', 'Show me some code');
    await page.press('#message-input', 'Enter');
    await page.waitForFunction(() => document.querySelectorAll('#messages > .message.assistant:not(.streaming) .tts-play-btn').length > 0
      && !document.getElementById('typing-indicator'));
    // The harness has no save dialog, and the host writes only where a dialog chose: the
    // written bytes are kept in the page instead.
    await page.evaluate(() => window.__kestrineShare.setFacilities({
      saveDialog: async (options) => { window.__shareDialog = options; return '/chosen/shared.png'; },
      writeFile: async (path, bytes) => {
        let binary = '';
        for (const byte of bytes) binary += String.fromCharCode(byte);
        window.__shareWritten = { path, base64: btoa(binary) };
      },
    }));

    await page.click('#share-image-btn');
    await page.waitForSelector('#share-floating-bar');
    assert.equal(await page.textContent('#sfb-count'), '已选 0 条');
    assert.equal(await page.isDisabled('#sfb-confirm'), true);
    await page.click('#sfb-all');
    const selectable = await page.locator('#messages .message.share-selectable').count();
    assert.equal(await page.textContent('#sfb-count'), `已选 ${selectable} 条`);
    await page.click('#sfb-none');
    assert.equal(await page.textContent('#sfb-count'), '已选 0 条');
    assert.equal(await page.locator('.share-sel-overlay.checked').count(), 0);
    await page.click('#messages .message.user.share-selectable .message-bubble');
    assert.equal(await page.textContent('#sfb-count'), '已选 1 条');
    await page.click('#sfb-all');
    await saveScreenshot(page, 'share-select', t);
    await page.click('#sfb-confirm');
    await page.waitForSelector('.share-toast');
    assert.equal(await page.textContent('.share-toast'), '图片已保存 ✓');
    assert.equal(await page.locator('#share-floating-bar').count(), 0);
    const dialog = await page.evaluate(() => window.__shareDialog);
    assert.match(dialog.defaultPath, /^kestrine-chat-\d{8}-\d{4}\.png$/);
    assert.deepEqual(dialog.filters, [{ name: 'PNG 图片', extensions: ['png'] }]);

    const written = await page.evaluate(() => window.__shareWritten);
    assert.equal(written.path, '/chosen/shared.png');
    const png = Buffer.from(written.base64, 'base64');
    assert.deepEqual([...png.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
    const width = png.readUInt32BE(16);
    const height = png.readUInt32BE(20);
    assert.equal(width, 1440);
    assert.ok(height > 300, `height ${height}`);
    const kept = join(dirname(harnessPath()), 'share-image.png');
    writeFileSync(kept, png);
    t.diagnostic(`image ${width}x${height}, ${png.length} bytes: ${kept}`);
  });

  // Saves the whole conversation as an image and measures it against the frame as it was laid
  // out: the contrast of the answer's text, and how much of each icon's box is ink.
  const shareAndMeasure = (page) => page.evaluate(async () => {
    const layout = new Promise((resolve) => {
      const observer = new MutationObserver(() => {
        const frame = document.querySelector('.share-image-frame');
        if (!frame) return;
        observer.disconnect();
        const origin = frame.getBoundingClientRect();
        const box = (node) => {
          const rect = node.getBoundingClientRect();
          return { x: rect.left - origin.left, y: rect.top - origin.top, width: rect.width, height: rect.height };
        };
        const paragraph = frame.querySelector('.message.assistant .markdown-body p');
        const words = document.createRange();
        words.selectNodeContents(paragraph);
        const moving = [frame, ...frame.querySelectorAll('*')].filter((node) => {
          const style = getComputedStyle(node);
          return style.animationName !== 'none' || style.transitionDuration.split(',').some((duration) => parseFloat(duration) > 0);
        });
        resolve({
          moving: moving.map((node) => node.className || node.tagName),
          text: box(paragraph), words: box(words), textColour: getComputedStyle(paragraph).color,
          icons: [...frame.querySelectorAll('.agent-vector-icon')].map(box),
        });
      });
      observer.observe(document.body, { childList: true });
    });
    const written = new Promise((resolve) => window.__kestrineShare.setFacilities({
      saveDialog: async () => '/chosen/look.png',
      writeFile: async (path, bytes) => {
        let binary = '';
        for (const byte of bytes) binary += String.fromCharCode(byte);
        resolve(btoa(binary));
      },
    }));
    document.getElementById('share-image-btn').click();
    document.getElementById('sfb-all').click();
    document.getElementById('sfb-confirm').click();
    const boxes = await layout;
    const base64 = await written;
    const image = new Image();
    image.src = `data:image/png;base64,${base64}`;
    await image.decode();
    const canvas = document.createElement('canvas');
    canvas.width = image.width;
    canvas.height = image.height;
    const context = canvas.getContext('2d');
    context.drawImage(image, 0, 0);
    const pixels = ({ x, y, width, height }) => {
      const data = context.getImageData(Math.round(x * 2), Math.round(y * 2), Math.round(width * 2), Math.round(height * 2)).data;
      const list = [];
      for (let index = 0; index < data.length; index += 4) list.push([data[index], data[index + 1], data[index + 2]]);
      return list;
    };
    const background = pixels(boxes.text)[0];
    const distance = (a, b) => Math.hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
    const textColour = boxes.textColour.match(/\d+/g).slice(0, 3).map(Number);
    const furthest = Math.max(...pixels(boxes.text).map((pixel) => distance(pixel, background)));
    // How far the drawn words reach, against how far the laid-out words do.
    const wordPixels = pixels(boxes.words);
    const columns = Math.round(boxes.words.width * 2);
    const inked = wordPixels.map((pixel, index) => (distance(pixel, background) > 60 ? index % columns : -1)).filter((column) => column >= 0);
    const reach = (Math.max(...inked) - Math.min(...inked) + 1) / columns;
    const inkShares = boxes.icons.map((box) => {
      const inside = pixels(box);
      const around = inside[0];
      return inside.filter((pixel) => distance(pixel, around) > 60).length / inside.length;
    });
    return { contrast: furthest / distance(textColour, background), reach, inkShares, iconCount: boxes.icons.length, moving: boxes.moving, base64 };
  });

  test('the shared image looks like the screen: text at full strength, icons drawn, in both languages', guard, async (t) => {
    await page.evaluate(() => window.__kestrineShare.exitShareSelection());
    const sessionId = await createSession(page, { title: 'Share look' });
    const at = Date.UTC(2026, 0, 5, 9, 0);
    await control(page, {
      state: {
        messages: {
          [sessionId]: [
            { id: 'look-1', role: 'user', content: 'Compare this with the earlier chat', createdAt: at, metadata: { sessionReferences: [{ sessionId: 'older', title: 'Earlier chat', icon: 'tabler:rocket' }] } },
            { id: 'look-2', role: 'assistant', content: 'The earlier chat settled on **green** tea.', createdAt: at + 1000, toolCalls: [{ name: 'filesystem', result: 'read 2 files' }] },
          ],
        },
      },
    });
    await selectSession(page, sessionId);
    await page.waitForSelector('#messages .message.assistant .tool-call .agent-vector-icon');
    for (const language of ['en', 'zh']) {
      await switchLanguage(page, language);
      const measured = await shareAndMeasure(page);
      const kept = join(dirname(harnessPath()), `share-image-look-${language}.png`);
      writeFileSync(kept, Buffer.from(measured.base64, 'base64'));
      t.diagnostic(`${language}: text contrast ${measured.contrast.toFixed(2)}, words reach ${measured.reach.toFixed(2)}, icon ink ${measured.inkShares.map((share) => share.toFixed(2)).join(' ')}: ${kept}`);
      // The renderer draws at once: an animation starting on the copy would be drawn part way.
      assert.deepEqual(measured.moving, []);
      assert.ok(measured.contrast > 0.8, `the answer's text is drawn faded (${measured.contrast.toFixed(2)} of its contrast on screen)`);
      assert.ok(measured.reach > 0.95, `the answer's words are drawn over ${Math.round(measured.reach * 100)} % of the width they take on screen`);
      assert.equal(measured.iconCount, 2);
      for (const share of measured.inkShares) assert.ok(share > 0.05 && share < 0.6, `an icon's box is ${Math.round(share * 100)} % ink, not a drawn icon`);
    }
    await switchLanguage(page, 'en');
  });

  test('with no messages the share button only says so', guard, async () => {
    await page.evaluate(() => window.__kestrineShare.exitShareSelection());
    const sessionId = await createSession(page, { title: 'Empty share' });
    await selectSession(page, sessionId);
    await page.waitForFunction(() => document.querySelectorAll('#messages .message.user, #messages .message.assistant').length === 0);
    await page.click('#share-image-btn');
    await page.waitForFunction(() => [...document.querySelectorAll('.share-toast')].some((node) => node.textContent === '当前没有对话内容'));
    assert.equal(await page.locator('#share-floating-bar').count(), 0);
  });
});
