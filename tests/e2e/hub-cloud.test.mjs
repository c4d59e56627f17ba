// The plug-in hub, the cloud account, channel binding and routed messages against the
// stand-in gateway: a hub plug-in is installed and uninstalled, the user signs in and opens
// a cloud agent's conversation (and its unread dot), binds a platform with a code, and a
// routed message with an image attachment shows with its thumbnail. Each screen is shot in
// English and Chinese.

import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { caseLimitMs } from '../kit/limits.mjs';
import { screenshotsBothLanguages, startPanelPage } from './support/panel.mjs';
import { pngImage } from './support/png.mjs';

const guard = { timeout: caseLimitMs };

const request = (page, type, payload) => page.evaluate(([kind, body]) => window.__gatewayClient.request(kind, body), [type, payload]);
const push = (page, frame) => request(page, 'standin.control', { push: frame });
const framesOf = (standIn, type) => standIn.frames().filter((entry) => entry.frame?.type === type);

describe('plug-in hub, cloud agents and routing', () => {
  let run;
  let page;
  let folder;

  before(async () => {
    folder = mkdtempSync(join(tmpdir(), 'kestrine-routed-'));
    run = await startPanelPage({ env: { STANDIN_CONTROL: '1' } });
    ({ page } = run);
    await page.waitForSelector('#app-loading-overlay.hidden', { state: 'attached' });
  });

  after(async () => {
    await run?.stop();
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  test('a hub plug-in is installed and uninstalled', guard, async (t) => {
    await page.click('#plugins-btn');
    const card = '.plg-hub-card[data-plugin-id="writing-kit"]';
    await page.waitForSelector(`${card} [data-action="install"]`);
    // The first answer is the mirror; the online part follows without a click.
    await page.waitForSelector('.plg-hub-card[data-plugin-id="sheet-helper"]');
    assert.equal(await page.textContent('.plg-filter[data-filter="skills"] .plg-count'), '4');
    await page.click(`${card} [data-action="install"]`);
    await page.waitForSelector(`${card}.is-installed [data-action="uninstall"]`);
    assert.match(await page.textContent('.plugin-toast'), /Installed Writing Kit/);
    // The installed count holds the enabled local integrations too.
    const enabledLocal = await page.locator('.plg-local.is-installed').count();
    assert.equal(await page.textContent('.plg-filter[data-filter="installed"] .plg-count'), String(enabledLocal + 1));
    await page.waitForSelector(`${card}.is-open .plg-prompt:not([disabled])`);
    await screenshotsBothLanguages(page, 'hub-installed', t);

    await page.click('.plg-filter[data-filter="installed"]');
    assert.deepEqual(await page.$$eval('.plg-hub-card', (cards) => cards.map((node) => node.dataset.pluginId)), ['writing-kit']);
    await page.click(`${card} [data-action="uninstall"]`);
    await page.click('#confirm-dialog-ok');
    await page.waitForFunction(() => !document.querySelector('.plg-list .plg-hub-card'));
    await page.click('.plg-filter[data-filter="all"]');
    await page.waitForSelector(`${card}:not(.is-installed) [data-action="install"]`);
    const stored = await request(page, 'plugin.hub.list', {});
    assert.equal(stored.plugins.find((plugin) => plugin.id === 'writing-kit').installed, false);
    await page.click('#plugins-btn');
    assert.equal(await page.isVisible('#plugins-view'), false);
  });

  test('the hub lists the four local integrations first', guard, async (t) => {
    if (!(await page.isVisible('#plugins-view'))) await page.click('#plugins-btn');
    await page.waitForSelector('.plg-local[data-local-id="conn-chrome"]');
    const local = await page.$$eval('.plg-local', (cards) => cards.map((card) => card.dataset.localId));
    assert.deepEqual(local, ['conn-excel', 'conn-word', 'conn-powerpoint', 'conn-chrome']);
    await page.click('.plg-local[data-local-id="conn-chrome"] [data-action="local-expand"]');
    const block = '.plg-local[data-local-id="conn-chrome"] .plg-local-details .chrome-ext-details';
    await page.waitForSelector(block);
    // The block names the folder to load in Chrome, and its buttons reach the host.
    const path = await page.inputValue(`${block} input.chrome-ext-path[readonly]`);
    assert.match(path, /plugins\/chrome$/);
    assert.equal(await page.locator(`${block} .plg-status`).count(), 1);
    assert.deepEqual(await page.$$eval(`${block} [data-detail-action]`, (buttons) => buttons.map((button) => [button.dataset.detailAction, button.disabled])),
      [['chrome-copy', false], ['chrome-open-folder', false], ['chrome-open-settings', false]]);
    await page.click(`${block} [data-detail-action="chrome-copy"]`);
    await page.waitForFunction(() => [...document.querySelectorAll('.plugin-toast')].some((toast) => /Chrome/.test(toast.textContent)));
    await screenshotsBothLanguages(page, 'hub-local-integrations', t, () => page.locator(block).scrollIntoViewIfNeeded());
    await page.click('#plugins-btn');
  });

  test('the user signs in and opens a cloud agent\'s conversation with its cloud history', guard, async (t) => {
    await page.click('#mode-agent-btn');
    await page.waitForSelector('#agent-list-login-prompt:not(.hidden)');
    await page.click('#agent-list-login-btn');
    await page.fill('#kestrine-modal-username', 'ada');
    await page.click('#kestrine-modal-login-btn');
    assert.equal(await page.textContent('#kestrine-modal-hint'), 'Please enter username and password');
    await page.fill('#kestrine-modal-password', 'secret-password');
    await page.press('#kestrine-modal-password', 'Enter');
    await page.waitForSelector('#kestrine-login-modal.hidden', { state: 'attached' });
    await page.waitForSelector('#sidebar-agent-list .sidebar-agent-item');
    assert.deepEqual(await page.$$eval('#sidebar-agent-list .agent-name', (nodes) => nodes.map((node) => node.textContent)), ['Cloud Helper', 'Cloud Analyst']);
    assert.equal(await page.evaluate(() => localStorage.getItem('corvane-username')), 'ada');
    await screenshotsBothLanguages(page, 'cloud-agents', t);

    // A first open makes the conversation; a later one shows the room's cloud history.
    await page.dblclick('#sidebar-agent-list .sidebar-agent-item[data-chatroom-id="4101"]');
    await page.waitForSelector('#messages .message.assistant strong');
    assert.equal(await page.textContent('#messages .message.assistant strong'), 'Cloud Helper');
    assert.equal(await page.evaluate(() => window.__kestrinePanel.conversationState.activeCloudChatroom), 4101);
    await page.waitForSelector('#session-list .cloud-agent-card.active[data-cloud-chatroom-id="4101"]');
    assert.equal(await page.isVisible('#session-list'), true);
    await screenshotsBothLanguages(page, 'cloud-chat', t);

    await page.evaluate(() => window.__kestrineSidebar.sidebar.switchToAgent('main'));
    await page.waitForFunction(() => window.__kestrinePanel.conversationState.activeCloudChatroom === null);
    // An answer that finishes while the conversation is closed leaves a dot until it is opened.
    await page.evaluate(() => {
      const card = document.querySelector('#session-list .cloud-agent-card[data-cloud-chatroom-id="4101"]');
      window.__kestrineRunControls.messages.markSessionUnread(card.dataset.sessionId);
    });
    await page.evaluate(() => window.__kestrineSidebar.sidebar.render());
    await page.waitForSelector('#session-list .cloud-agent-card[data-cloud-chatroom-id="4101"] .unread-badge');
    await screenshotsBothLanguages(page, 'cloud-unread', t);
    await page.click('#session-list .cloud-agent-card[data-cloud-chatroom-id="4101"]');
    await page.waitForSelector('#session-list .cloud-agent-card.active[data-cloud-chatroom-id="4101"]');
    assert.equal(await page.locator('#session-list .unread-badge').count(), 0);
    await page.waitForFunction(() => document.querySelectorAll('#messages .message[data-message-id^="cloud-"]').length === 2);
    assert.match(await page.textContent('#messages'), /I answer from the cloud\./);
    const frames = run.standIn.frames().map((entry) => JSON.stringify(entry.frame));
    assert.ok(!frames.some((text) => text.includes('secret-password')), 'the password reached the frame log');
    await screenshotsBothLanguages(page, 'cloud-history', t);
  });

  test('a platform is bound with a code, and a routed image message shows with its thumbnail', guard, async (t) => {
    await request(page, 'router.config.update', { url: 'ws://127.0.0.1:8080/ws/app', appId: 'app-1', appType: 'kestrine', enabled: true });
    await push(page, { type: 'router.status', payload: { connected: true, bound: false } });
    await page.click('#session-list .router-session-item');
    await page.waitForSelector('#router-bind-area:not(.hidden) #router-bind-platform option[value="feishu-1"]', { state: 'attached' });
    assert.equal(await page.isVisible('#input-area'), false);
    assert.deepEqual(await page.$$eval('#router-bind-platform option', (nodes) => nodes.map((node) => node.value)), ['feishu-1', 'dingtalk-1']);
    await page.click('#router-bind-code-btn');
    await page.waitForSelector('#router-bind-result .router-bind-code-value');
    const code = await page.textContent('#router-bind-result .router-bind-code-value');
    assert.match(await page.textContent('#router-bind-result'), /valid for 5 minutes/);
    await screenshotsBothLanguages(page, 'router-bind-code', t);

    // The platform user sends "/bind CODE"; the router pairs the account and says so.
    await request(page, 'router.bind', { code });
    await page.waitForFunction(() => document.getElementById('router-bind-status').textContent.includes('Bound successfully'));
    // 1.5 s later the router conversation is reopened; its last step asks whether it is bound.
    const configReads = () => framesOf(run.standIn, 'router.config.get').length;
    const readsBefore = configReads();
    for (let tries = 0; tries < 100 && configReads() === readsBefore; tries += 1) await new Promise((resolve) => setTimeout(resolve, 50));
    assert.ok(configReads() > readsBefore, 'the router conversation was not reopened');
    await page.waitForSelector('#router-bind-area.hidden', { state: 'attached' });

    const image = join(folder, 'photo.PNG');
    writeFileSync(image, pngImage(24, 16, (x) => (x < 12 ? [200, 40, 40] : [40, 40, 200])));
    const sessionId = (await request(page, 'router.config.get')).sessionId;
    await push(page, {
      type: 'router.user_message',
      payload: { sessionId, content: 'A photo from the field', timestamp: Date.now(), attachments: [{ name: 'photo.PNG', ext: '.PNG', size: statSync(image).size, path: image }] },
    });
    await page.waitForSelector('#messages .message.user img.msg-attach-thumb');
    assert.match(await page.getAttribute('#messages .message.user img.msg-attach-thumb', 'src'), /^data:image\/png;base64,/);
    assert.match(await page.textContent('#messages .message.user'), /A photo from the field/);
    await screenshotsBothLanguages(page, 'router-message', t);
  });

  test('the settings show the cloud account, the router configuration and the WeChat sign-in code', guard, async (t) => {
    const openTab = async (tab) => {
      if (!(await page.evaluate(() => window.__kestrineSettings.settingsOpen()))) await page.click('#settings-btn');
      await page.click(`.settings-tab[data-tab="${tab}"]`);
      await page.waitForSelector(`#settings-tab-${tab}.active`);
    };
    await openTab('account');
    await page.click('.working-mode-card[data-mode="managed"]');
    await page.waitForSelector('#corvane-account-section:not(.hidden) #kestrine-settings-logged:not(.hidden)');
    assert.equal(await page.textContent('#kestrine-settings-username'), 'ada');
    await screenshotsBothLanguages(page, 'settings-cloud-account', t);

    await page.click('.working-mode-card[data-mode="router"]');
    await openTab('connections');
    // The first load found no app user id and stored a fresh one.
    const userId = await page.inputValue('#router-app-user-id');
    assert.match(userId, /^keu_[a-z0-9]{12}$/);
    await page.fill('#router-url', 'ws://127.0.0.1:8080/ws/app');
    await page.fill('#router-app-id', 'app-2');
    await page.fill('#router-api-key', 'router-key-typed');
    await page.check('#router-enabled');
    await page.click('#router-save-btn');
    await page.waitForFunction(() => document.getElementById('router-save-hint').textContent === '✓ Saved');
    const { config } = await request(page, 'router.config.get');
    assert.deepEqual([config.appId, config.appUserId, config.enabled], ['app-2', userId, true]);
    assert.notEqual(config.apiKey, 'router-key-typed');
    await page.fill('#router-app-id', '');
    await page.click('#router-test-btn');
    assert.equal(await page.textContent('#router-save-hint'), '[!] Please fill in the Router URL and App ID');
    await screenshotsBothLanguages(page, 'settings-router', t);

    await openTab('weixin');
    await page.click('#weixin-qr-login-btn');
    await page.waitForSelector('#weixin-qr-container:not(.hidden) #weixin-qr-img[src^="data:image/png"]');
    assert.equal(await page.isDisabled('#weixin-qr-login-btn'), true);
    await screenshotsBothLanguages(page, 'settings-weixin', t);
    await page.click('.working-mode-card[data-mode="standalone"]').catch(() => {});
  });
});
