// Agents, projects and the scheduler in the real main page against the stand-in gateway: a
// project made with two folders from the file dialog, a routed request assigned to it, a
// scheduled task created, triggered and its run opened in the conversation; screenshots in
// both languages.

import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { caseLimitMs } from '../kit/limits.mjs';
import { ipcUrl } from './support/harness.mjs';
import { saveScreenshot, startPanelPage } from './support/panel.mjs';
import { rawCall } from './support/raw-ipc.mjs';

const guard = { timeout: caseLimitMs };

let opened;
let page;
let folders;

const queueDialog = async (paths) => {
  const { answer } = await rawCall(ipcUrl(opened.harness, { window: 'dialog-script' }), { id: 1, cmd: 'harness.queue_open_dialog', args: { paths } });
  assert.deepEqual(answer, { id: 1, ok: true, value: true });
};
const gateway = (type, payload) => page.evaluate(([name, body]) => window.__gatewayClient.request(name, body), [type, payload]);
const setLanguage = (language) => page.evaluate((value) => {
  const select = document.getElementById('locale-select');
  select.value = value;
  select.dispatchEvent(new Event('change'));
}, language);

before(async () => {
  folders = ['site', 'docs'].map((name) => mkdtempSync(join(tmpdir(), `kestrine-${name}-`)));
  opened = await startPanelPage({ viewport: { width: 1280, height: 800 }, env: { STANDIN_CONTROL: '1' } });
  ({ page } = opened);
  await page.waitForSelector('.local-agent-card[data-agent-id="main"].active');
});

after(async () => {
  await opened?.stop();
  for (const folder of folders ?? []) rmSync(folder, { recursive: true, force: true });
});

describe('agents, projects and the scheduler', () => {
  let projectId;
  let sessionId;

  test('a project is created with two folders picked in the file dialog', guard, async (t) => {
    await page.click('#new-session-btn');
    await page.waitForSelector('#agent-edit-view:not(.hidden)');
    assert.equal(await page.$eval('#messages-shell', (node) => node.classList.contains('hidden')), true);
    await page.click('.agent-entity-type-option[data-entity-kind="project"]');
    assert.equal(await page.textContent('#agent-edit-title'), 'New Project');
    await page.fill('#agent-edit-name', 'Web <b>site</b>');
    await queueDialog(folders);
    await page.click('#project-workspace-browse');
    await page.waitForFunction(() => document.querySelectorAll('#project-workspace-list .project-dir-row').length === 2);
    // The same folder typed again with a trailing slash is refused.
    await page.fill('#project-edit-workspace', `${folders[1]}/`);
    await page.press('#project-edit-workspace', 'Enter');
    assert.equal(await page.$eval('#project-edit-workspace', (node) => node.classList.contains('project-dir-input-duplicate')), true);
    await page.fill('#project-edit-workspace', '');
    await page.fill('#project-edit-rules', 'Keep pages small.');
    await saveScreenshot(page, 'agents-project-editor-en', t);
    await page.click('#agent-edit-save');
    await page.waitForSelector('#agent-edit-view.hidden', { state: 'attached' });
    const { agents } = await gateway('agents.list');
    const project = agents.find((agent) => agent.name === 'Web <b>site</b>');
    assert.deepEqual([project.kind, project.workspace, project.extraWorkspaces, project.defaultRules], ['project', folders[0], [folders[1]], 'Keep pages small.']);
    projectId = project.id;
    await page.waitForFunction((id) => document.querySelector(`.local-agent-card[data-agent-id="${id}"]`)?.classList.contains('active'), projectId);
    assert.equal(await page.$eval(`.local-agent-card[data-agent-id="${projectId}"] .agent-card-name`, (node) => node.textContent), 'Web <b>site</b>');
  });

  test('a routed request is assigned to the project and its conversation opens', guard, async (t) => {
    const card = {
      platformLabel: 'Chat', latestAt: Date.now(), requestCount: 2,
      requests: [{ text: 'Please <img src=x onerror=alert(1)> fix   the header', senderDisplayName: 'Ann <i>' }],
      binding: { mappingId: 'map-1', channelName: 'Support <b>desk</b>', requesterDisplayName: 'Ann <i>' },
    };
    await gateway('standin.control', { assignments: [card] });
    await page.waitForSelector('.assignment-card[data-mapping-id="map-1"]');
    const shown = await page.$eval('.assignment-card', (node) => ({
      channel: node.querySelector('.assignment-channel').textContent,
      preview: node.querySelector('.assignment-preview').textContent,
      images: node.querySelectorAll('img, b, i').length,
    }));
    assert.deepEqual(shown, { channel: 'Support <b>desk</b>', preview: 'Please <img src=x onerror=alert(1)> fix the header', images: 0 });
    await saveScreenshot(page, 'agents-assignment-card-en', t);
    await page.click('.assignment-card [data-action="assign"]');
    await page.waitForSelector('#assignment-dialog-overlay:not(.hidden)');
    await page.selectOption('#assignment-owner-select', projectId);
    await page.click('#assignment-dialog-overlay [data-role="ok"]');
    await page.waitForSelector('#assignment-dialog-overlay.hidden', { state: 'attached' });
    sessionId = await page.waitForFunction(() => {
      const state = window.__kestrinePanel.conversationState;
      return String(state.currentSession ?? '').startsWith('external:') && state.currentSession;
    }).then((handle) => handle.jsonValue());
    assert.equal(await page.evaluate((id) => window.__kestrinePanel.conversationState.sessionOwners.get(id), sessionId), projectId);
    await page.waitForFunction(() => !document.querySelector('.assignment-card'));
  });

  test('a scheduled task is created, triggered, and its run opens in the conversation', guard, async (t) => {
    await page.click('#scheduler-btn');
    await page.waitForSelector('#scheduler-view:not(.hidden) .sched-template');
    await page.click('#sched-create');
    await page.click('.sched-menu [data-menu-item="create"]');
    await page.fill('.sched-editor input[name="name"]', 'Header "check"');
    await page.fill('.sched-editor textarea[name="prompt"]', 'Check the header');
    await page.waitForSelector(`.sched-editor select[name="sessionId"] option[value="${sessionId}"]`, { state: 'attached' });
    assert.equal(await page.$eval('.sched-editor select[name="sessionId"]', (node) => node.value), sessionId);
    await page.selectOption('.sched-editor select[name="preset"]', 'weekdays');
    await page.fill('.sched-editor input[name="time"]', '08:30');
    await page.click('.sched-editor-submit');
    await page.waitForSelector('#sched-detail-title');
    assert.equal(await page.inputValue('#sched-detail-title'), 'Header "check"');
    assert.equal(await page.textContent('[data-field="frequency"]'), 'Weekdays 08:30');
    await page.waitForFunction(() => document.getElementById('scheduler-waiting-badge').textContent === '1');
    await page.click('.sched-detail-more');
    await page.click('.sched-menu [data-menu-item="trigger"]');
    await page.waitForFunction(() => [...document.querySelectorAll('.scheduler-toast-text')].some((node) => node.textContent === 'Task started'));
    await page.waitForFunction(() => document.querySelector('.sched-run .sched-run-status')?.textContent === 'Succeeded');
    await saveScreenshot(page, 'scheduler-task-en', t);
    await page.click('.sched-run');
    await page.waitForSelector('#scheduler-view.hidden', { state: 'attached' });
    await page.waitForFunction((id) => window.__kestrinePanel.conversationState.currentSession === id, sessionId);
    await page.waitForSelector('#messages .conversation-index-target');
    const target = await page.$eval('#messages .conversation-index-target', (node) => node.textContent);
    assert.match(target, /Check the header/);
  });

  test('the editor and the scheduler in Chinese', guard, async (t) => {
    await setLanguage('zh');
    await page.click('#scheduler-btn');
    await page.waitForSelector('#scheduler-view:not(.hidden) .sched-task-row');
    assert.equal(await page.textContent('.sched-heading'), '定时任务');
    assert.match(await page.textContent('.sched-task-meta'), /^工作日 08:30 · /);
    await saveScreenshot(page, 'scheduler-list-zh', t);
    await page.click('.sched-task-select');
    await page.waitForSelector('#sched-detail-title');
    await saveScreenshot(page, 'scheduler-task-zh', t);
    await page.click('#new-session-btn');
    await page.waitForSelector('#agent-edit-view:not(.hidden)');
    assert.equal(await page.$eval('#scheduler-view', (node) => node.classList.contains('hidden')), true);
    assert.equal(await page.textContent('#agent-edit-title'), '新建智能体');
    await saveScreenshot(page, 'agents-editor-zh', t);
    await page.hover(`.local-agent-card[data-agent-id="${projectId}"]`);
    await page.click(`.local-agent-card[data-agent-id="${projectId}"] .agent-card-more`);
    await page.click(`.local-agent-card[data-agent-id="${projectId}"] .agent-menu-item[data-action="edit"]`);
    await page.waitForFunction(() => document.getElementById('agent-edit-title').textContent === '编辑项目');
    assert.equal(await page.$$eval('#project-workspace-list .project-dir-row', (rows) => rows.length), 2);
    await saveScreenshot(page, 'agents-project-editor-zh', t);
    await page.click('#agent-edit-cancel');
    await setLanguage('en');
  });
});
