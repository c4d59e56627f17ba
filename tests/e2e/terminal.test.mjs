// The terminal pane on a real pseudo-terminal: a shell in the project folder that runs
// what is typed, and whose process is gone after a restart and after the pane is closed;
// pasting from and copying to the clipboard.

import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, realpathSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { caseLimitMs } from '../kit/limits.mjs';
import { createProjectSession, expandPanel, openPane, saveScreenshot, selectSession, startPanelPage } from './support/panel.mjs';

const guard = { timeout: caseLimitMs };

let session;
let folder;

before(async () => {
  folder = realpathSync(mkdtempSync(join(tmpdir(), 'kestrine-terminal-')));
  session = await startPanelPage();
});

after(async () => {
  await session?.stop();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

const pane = (id) => `.panel-pane-body[data-pane-id="${id}"] .terminal-pane`;

// The emulator's rows as the person sees them, trailing blanks dropped.
function screenLines(page, id) {
  return page.$$eval(`${pane(id)} .xterm-rows > div`, (rows) => rows.map((row) => row.textContent.replace(/\u00a0/g, ' ').trimEnd()));
}

async function waitForLine(page, id, pattern) {
  const deadline = Date.now() + 15_000;
  for (;;) {
    const lines = await screenLines(page, id);
    const found = lines.find((line) => pattern.test(line));
    if (found !== undefined) return found;
    if (Date.now() > deadline) assert.fail(`no line matching ${pattern} on screen:\n${lines.join('\n')}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

async function waitForStatus(page, id, text) {
  await page.waitForFunction(({ selector, wanted }) => document.querySelector(selector)?.textContent === wanted,
    { selector: `${pane(id)} .terminal-pane-status`, wanted: text });
}

async function run(page, id, command) {
  await page.click(`${pane(id)} .terminal-pane-stage`);
  await page.keyboard.type(command);
  await page.keyboard.press('Enter');
}

// The shell's process id, printed by the shell itself.
async function shellPid(page, id) {
  await run(page, id, 'echo "pid=$$"');
  return Number((await waitForLine(page, id, /^pid=\d+$/)).slice(4));
}

async function waitUntilGone(pid) {
  const deadline = Date.now() + 10_000;
  while (existsSync(`/proc/${pid}`)) {
    if (Date.now() > deadline) assert.fail(`process ${pid} still exists`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

test('a terminal pane runs a shell in the project folder; restart and close end its process', guard, async (t) => {
  const { page, errors } = session;
  const { sessionId } = await createProjectSession(page, { directory: folder });
  await selectSession(page, sessionId);
  await expandPanel(page);
  const { id } = await openPane(page, 'terminal', { viaMenu: true });
  await waitForStatus(page, id, `Running · ${folder}`);

  await run(page, id, 'echo hi');
  await waitForLine(page, id, /^hi$/);
  await run(page, id, 'pwd');
  await waitForLine(page, id, new RegExp(`^${folder}$`));
  const first = await shellPid(page, id);
  assert.ok(existsSync(`/proc/${first}`), `shell ${first} runs`);
  await saveScreenshot(page, 'terminal-pane-1280x800', t);

  await page.click(`${pane(id)} .terminal-pane-button[title="Restart"]`);
  await waitUntilGone(first);
  await waitForStatus(page, id, `Running · ${folder}`);
  const second = await shellPid(page, id);
  assert.notEqual(second, first);
  assert.equal((await screenLines(page, id)).includes('hi'), false, 'the restart cleared the screen');

  await page.click(`.panel-tab[data-pane-id="${id}"] .panel-tab-close`);
  await waitUntilGone(second);
  assert.equal(await page.$(pane(id)), null);
  assert.deepEqual(errors, []);
});

test('the terminal pastes the clipboard into the shell and copies its selection', guard, async () => {
  const { page, context, harness } = session;
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: harness.origin });
  const { id } = await openPane(page, 'terminal', { viaMenu: true });
  await waitForStatus(page, id, `Running · ${folder}`);
  await page.evaluate(() => navigator.clipboard.writeText('echo from-the-clipboard'));
  await page.click(`${pane(id)} .terminal-pane-stage`);
  await page.keyboard.press('Control+Shift+V');
  await waitForLine(page, id, /# echo from-the-clipboard$/);
  await page.keyboard.press('Enter');
  await waitForLine(page, id, /^from-the-clipboard$/);

  await run(page, id, 'echo word-to-copy');
  await waitForLine(page, id, /^word-to-copy$/);
  const rows = await screenLines(page, id);
  const row = rows.indexOf('word-to-copy');
  const box = await page.locator(`${pane(id)} .xterm-rows > div`).nth(row).boundingBox();
  await page.mouse.dblclick(box.x + 20, box.y + box.height / 2);
  await page.click(`${pane(id)} .terminal-pane-button[title="Copy selection"]`);
  assert.match(await page.evaluate(() => navigator.clipboard.readText()), /^(word|to|copy|word-to-copy)$/);
  await page.click(`.panel-tab[data-pane-id="${id}"] .panel-tab-close`);
});
