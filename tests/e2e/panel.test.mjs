// The side panel of the main page against the stand-in gateway: it opens with the artifacts
// tab, the add menu lists the pane kinds, and a pane of another conversation is suspended
// and comes back when that conversation is opened again.

import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { caseLimitMs } from '../kit/limits.mjs';
import {
  createProjectSession, createSession, expandPanel, openPane, panelState, saveScreenshot, selectSession, settledPanelWidth,
  startPanelPage,
} from './support/panel.mjs';

const guard = { timeout: caseLimitMs };

let run;
let page;
let projectDir;

before(async () => {
  projectDir = mkdtempSync(join(tmpdir(), 'kestrine-panel-'));
  writeFileSync(join(projectDir, 'notes.md'), '# Notes\n');
  run = await startPanelPage();
  ({ page } = run);
});

after(async () => {
  await run?.stop();
  if (projectDir) rmSync(projectDir, { recursive: true, force: true });
});

describe('side panel', () => {
  test('expands with one active artifacts tab, from the toolbar button as from the title bar', guard, async () => {
    assert.equal(await page.getAttribute('#artifacts-panel', 'class'), 'artifacts-panel collapsed');
    await page.click('#panel-toggle-btn');
    await page.waitForFunction(() => !document.getElementById('artifacts-panel').classList.contains('collapsed'));
    assert.equal(await page.getAttribute('#artifacts-toggle', 'aria-pressed'), 'true');
    const [tab, ...others] = await panelState(page);
    assert.deepEqual(others, []);
    assert.equal(tab.kind, 'artifacts');
    assert.equal(tab.label, 'Artifacts');
    assert.equal(tab.active, true);
    const width = await settledPanelWidth(page);
    assert.ok(Math.abs(width - 280) <= 1, `panel width ${width}`);
    assert.deepEqual(run.errors, []);
  });

  test('lists the pane kinds of the add menu in order, without the changes pane, and closes on Escape', guard, async () => {
    await page.click('#panel-add-btn');
    const items = await page.$$eval('.panel-add-menu .panel-add-item', (nodes) => nodes.map((node) => [node.dataset.kind, node.textContent.trim()]));
    assert.deepEqual(items, [['artifacts', 'Artifacts'], ['files', 'Files'], ['browser', 'Browser'], ['terminal', 'Terminal']]);
    assert.equal(await page.getAttribute('#panel-add-btn', 'aria-expanded'), 'true');
    const inside = await page.evaluate(() => {
      const menu = document.querySelector('.panel-add-menu').getBoundingClientRect();
      const button = document.getElementById('panel-add-btn').getBoundingClientRect();
      return menu.left >= 8 && menu.right <= window.innerWidth - 8 && menu.top >= button.bottom;
    });
    assert.equal(inside, true);
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('.panel-add-menu').count(), 0);
    assert.equal(await page.getAttribute('#panel-add-btn', 'aria-expanded'), 'false');
  });

  test('drags the panel wider, into fill mode and back, and stores the dragged width', guard, async () => {
    await expandPanel(page);
    const handle = await page.locator('#artifacts-resize-handle').boundingBox();
    const y = handle.y + 200;
    const startX = handle.x + handle.width / 2;
    await page.mouse.move(startX, y);
    await page.mouse.down();
    await page.mouse.move(startX - 150, y, { steps: 5 });
    assert.equal(await page.evaluate(() => document.getElementById('artifacts-panel').style.width), '430px');
    await page.mouse.move(200, y, { steps: 5 });
    assert.equal(await page.evaluate(() => document.getElementById('workspace').classList.contains('chat-hidden')), true);
    assert.equal(await page.evaluate(() => localStorage.getItem('artifacts-panel-fill')), '1');
    await page.mouse.move(startX - 100, y, { steps: 5 });
    await page.mouse.up();
    assert.equal(await page.evaluate(() => document.getElementById('workspace').classList.contains('chat-hidden')), false);
    assert.deepEqual(await page.evaluate(() => [localStorage.getItem('artifacts-panel-fill'), localStorage.getItem('artifacts-panel-width')]), ['0', '380']);
    assert.equal(Math.round(await settledPanelWidth(page)), 380);
  });

  test('suspends the panes of a conversation while another is open and brings them back', guard, async (t) => {
    const { sessionId: projectSession } = await createProjectSession(page, { directory: projectDir, name: 'Panel project' });
    const otherSession = await createSession(page, { title: 'Other' });
    await selectSession(page, projectSession);
    const workspace = await page.evaluate(() => window.__kestrinePanel.currentWorkspace());
    assert.equal(workspace.directory, projectDir);
    assert.equal(workspace.scopeKey, `session:${projectSession}`);

    await expandPanel(page);
    const files = await openPane(page, 'files', { viaMenu: true });
    assert.equal(files.kind, 'files');
    assert.deepEqual((await panelState(page)).map((tab) => [tab.kind, tab.active]), [['artifacts', false], ['files', true]]);

    await selectSession(page, otherSession);
    assert.deepEqual((await panelState(page)).map((tab) => tab.kind), ['artifacts']);
    assert.equal(await page.locator(`.panel-pane-body[data-pane-id="${files.id}"]`).count(), 0);

    await selectSession(page, projectSession);
    await expandPanel(page);
    const back = await panelState(page);
    assert.deepEqual(back.map((tab) => [tab.id, tab.active]).at(-1), [files.id, true]);
    await page.waitForSelector(`.panel-pane-body[data-pane-id="${files.id}"]:not(.panel-body-inactive)`);
    await saveScreenshot(page, 'panel-main-1280x800', t);
    assert.deepEqual(run.errors, []);
  });
});
