// The Git changes pane on a real repository: modified and untracked files with their line
// counts, a hostile file name shown as text, staging through the pane and a commit that
// leaves the staged group empty.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { caseLimitMs } from '../kit/limits.mjs';
import { ipcUrl } from './support/harness.mjs';
import { createProjectSession, saveScreenshot, selectSession, startPanelPage } from './support/panel.mjs';
import { rawCall } from './support/raw-ipc.mjs';

const guard = { timeout: caseLimitMs };
const hostileName = '<img src=x onerror=alert(1)>.txt';

let session;
let repository;

const git = (...args) => execFileSync('git', args, { cwd: repository, stdio: ['ignore', 'pipe', 'pipe'] }).toString();

function makeRepository() {
  repository = realpathSync(mkdtempSync(join(tmpdir(), 'kestrine-git-pane-')));
  git('init', '-q', '-b', 'main');
  git('config', 'user.name', 'Pane Test');
  git('config', 'user.email', 'pane@example.invalid');
  writeFileSync(join(repository, 'tracked.txt'), 'one\ntwo\nthree\n');
  git('add', 'tracked.txt');
  git('commit', '-q', '-m', 'first');
  writeFileSync(join(repository, 'tracked.txt'), 'one\n2\nthree\nfour\n');
  writeFileSync(join(repository, 'notes.md'), 'a\nb\n');
  writeFileSync(join(repository, hostileName), 'bad\n');
}

before(async () => {
  makeRepository();
  session = await startPanelPage();
});

after(async () => {
  await session?.stop();
  if (repository) rmSync(repository, { recursive: true, force: true });
});

const pane = '.git-changes-pane';

function rows(page) {
  return page.$$eval(`${pane} .changes-file-row`, (nodes) => nodes.map((row) => ({
    path: row.querySelector('.changes-file-path').textContent,
    letter: row.querySelector('.changes-file-status').textContent,
    stats: row.querySelector('.changes-file-stats').textContent,
  })));
}

// Clicks a row this many pixels from its left edge, or from its right edge when negative.
async function clickRowAt(page, index, offset) {
  const box = await page.locator(`${pane} .changes-file-row`).nth(index).boundingBox();
  await page.mouse.click(offset < 0 ? box.x + box.width + offset : box.x + offset, box.y + box.height / 2);
}

const waitForSelected = (page, path) => page.waitForFunction(
  ({ selector, expected }) => document.querySelector(selector)?.dataset.path === expected,
  { selector: `${pane} .changes-file-row.selected`, expected: path },
);

async function waitForRows(page, paths) {
  const shown = () => page.$$eval(`${pane} .changes-file-row`, (nodes) => nodes.map((row) => row.dataset.path));
  const deadline = Date.now() + 15_000;
  while (JSON.stringify(await shown()) !== JSON.stringify(paths)) {
    if (Date.now() > deadline) assert.deepEqual(await shown(), paths, await page.textContent(pane));
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

async function chooseGroup(page, group) {
  await page.click(`${pane} .changes-group[data-group="${group}"]:not([disabled])`);
  await page.waitForSelector(`${pane} .changes-group.active[data-group="${group}"]`);
}

test('the changes pane lists, diffs and stages files of a real repository', guard, async (t) => {
  const { page, errors, harness } = session;
  const dialogs = [];
  page.on('dialog', (dialog) => {
    dialogs.push(dialog.message());
    dialog.dismiss();
  });
  const { projectId, sessionId } = await createProjectSession(page, { directory: repository });
  await selectSession(page, sessionId);
  await page.evaluate((target) => window.__kestrinePanel.openProjectChanges(target), { projectId, directory: repository });
  await page.waitForSelector(`${pane} .changes-file-row`);

  await waitForRows(page, ['tracked.txt', hostileName, 'notes.md']);
  assert.deepEqual(await rows(page), [
    { path: 'tracked.txt', letter: 'M', stats: '+2−1' },
    { path: hostileName, letter: '?', stats: '+1−0' },
    { path: 'notes.md', letter: '?', stats: '+2−0' },
  ]);
  assert.equal(await page.textContent(`${pane} .changes-group[data-group="unstaged"]`), 'Unstaged · 3');
  assert.equal(await page.textContent(`${pane} .changes-branch`), 'main');
  assert.equal(await page.textContent(`${pane} .changes-repository-stats`), '+5−1');

  // The first file is selected and its diff drawn with both line numbers.
  const changedLines = `${pane} .changes-diff-line:is(.changes-diff-added, .changes-diff-removed)`;
  await page.waitForFunction((selector) => document.querySelectorAll(selector).length === 3, changedLines);
  const diffRows = await page.$$eval(`${pane} .changes-diff-line:not(.changes-diff-meta)`, (nodes) => nodes.map((row) => [
    row.className.replace('changes-diff-line changes-diff-', ''),
    row.querySelector('.changes-old-line').textContent,
    row.querySelector('.changes-new-line').textContent,
    row.querySelector('.changes-line-content').textContent,
  ]));
  assert.deepEqual(diffRows, [
    ['hunk', '', '', '@@ -1,3 +1,4 @@'],
    ['context', '1', '1', ' one'],
    ['removed', '2', '', '-two'],
    ['added', '', '2', '+2'],
    ['context', '3', '3', ' three'],
    ['added', '', '4', '+four'],
  ]);

  // A click on a row's letter or counts selects it, as do the keys; the row's name says all three.
  await clickRowAt(page, 2, 12);
  await waitForSelected(page, 'notes.md');
  await clickRowAt(page, 0, -14);
  await waitForSelected(page, 'tracked.txt');
  await page.focus(`${pane} .changes-file-row:nth-child(3)`);
  await page.keyboard.press('Enter');
  await waitForSelected(page, 'notes.md');
  assert.equal(await page.getByRole('option', { name: /^M\s*tracked\.txt\s*2 lines added, 1 lines deleted$/ }).count(), 1);
  await page.click(`${pane} .changes-file-row:nth-child(1)`);
  await page.waitForFunction((selector) => document.querySelectorAll(selector).length === 3, changedLines);

  // The hostile name and its content stay text.
  await page.click(`${pane} .changes-file-row:nth-child(2)`);
  await page.waitForFunction((selector) => document.querySelector(selector)?.textContent === '+bad', `${pane} .changes-diff-added .changes-line-content`);
  assert.equal(await page.textContent(`${pane} .changes-selected-path`), hostileName);
  assert.equal(await page.$(`${pane} img`), null);
  assert.deepEqual(dialogs, []);
  await page.click(`${pane} .changes-file-row:nth-child(1)`);
  await page.waitForFunction((selector) => document.querySelectorAll(selector).length === 3, changedLines);

  const shot = await saveScreenshot(page, 'git-pane-1280x800', t);
  assert.ok(shot.endsWith('.png'));

  assert.equal(await page.textContent(`${pane} .changes-selected-path`), 'tracked.txt');
  await page.click(`${pane} .changes-stage-action[data-action="stage"]:not([disabled])`);
  await waitForRows(page, [hostileName, 'notes.md']);
  assert.equal(await page.textContent(`${pane} .changes-group[data-group="staged"]`), 'Staged · 1');
  assert.match(git('status', '--porcelain'), /^M {2}tracked\.txt$/m);

  await chooseGroup(page, 'staged');
  await waitForRows(page, ['tracked.txt']);
  assert.equal(await page.textContent(`${pane} .changes-file-row .changes-file-status`), 'M');
  assert.equal(await page.textContent(`${pane} .changes-stage-action`), 'Unstage');

  const { answer } = await rawCall(ipcUrl(harness, { window: 'main' }), {
    id: 1, cmd: 'project_git_change', args: { cwd: repository, action: 'commit', message: 'stage from the pane' },
  });
  assert.equal(answer?.ok, true, JSON.stringify(answer));
  await page.click(`${pane} .changes-refresh:not([disabled])`);
  await page.waitForFunction((selector) => document.querySelector(selector)?.textContent === 'No changed files in this group.', `${pane} .changes-file-list .changes-hint`);
  assert.equal(await page.textContent(`${pane} .changes-group[data-group="staged"]`), 'Staged · 0');
  assert.equal(git('log', '-1', '--format=%s').trim(), 'stage from the pane');
  assert.deepEqual(errors, []);
});
