// The settings view and the first-start wizard against the stand-in gateway: the language
// switches the interface at once and is remembered, a model and an MCP server are saved and
// shown again after reopening, the output folder moves the side panel's workspace, a message
// after a failed working-mode switch fails with its error, and a gateway that asks for setup
// gets the wizard run to its end.

import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { caseLimitMs } from '../kit/limits.mjs';
import { expandPanel, openPane, openSettingsTab, saveScreenshot, screenshotsBothLanguages as shootBothLanguages, startPanelPage } from './support/panel.mjs';

const guard = { timeout: caseLimitMs };

// Settings pages are shot from the top, in English and then in Chinese.
const screenshotsBothLanguages = (page, name, t) => shootBothLanguages(page, name, t,
  () => page.evaluate(() => { document.getElementById('settings-view').scrollTop = 0; }));

const framesOf = (standIn, type) => standIn.frames().filter((entry) => entry.frame?.type === type).map((entry) => entry.frame);

describe('settings view', () => {
  let run;
  let page;
  let outputDir;

  before(async () => {
    outputDir = mkdtempSync(join(tmpdir(), 'kestrine-output-'));
    writeFileSync(join(outputDir, 'chosen-output.md'), '# Output\n');
    run = await startPanelPage({ env: { STANDIN_CONTROL: '1' } });
    ({ page } = run);
    await page.waitForSelector('#app-loading-overlay.hidden', { state: 'attached' });
  });

  after(async () => {
    await run?.stop();
    if (outputDir) rmSync(outputDir, { recursive: true, force: true });
  });

  test('the language select switches the interface at once, tells the gateway and is remembered', guard, async (t) => {
    await openSettingsTab(page, 'appearance');
    assert.equal(await page.textContent('.settings-tab[data-tab="account"] .settings-tab-label'), 'Work mode & account');
    await saveScreenshot(page, 'settings-appearance-en', t);
    await page.selectOption('#locale-select', 'zh');
    assert.equal(await page.textContent('.settings-tab[data-tab="account"] .settings-tab-label'), '工作模式与账号');
    assert.equal(await page.textContent('#settings-tab-appearance .settings-page-header h2'), '界面与交互');
    assert.equal(await page.getAttribute('html', 'lang'), 'zh-CN');
    const welcome = await page.$$eval('#messages .welcome-message h2', (nodes) => nodes.map((node) => node.textContent));
    assert.ok(welcome.every((text) => text === '有什么可以帮你？'), JSON.stringify(welcome));
    await saveScreenshot(page, 'settings-appearance-zh', t);
    const sent = () => framesOf(run.standIn, 'language.update').map((frame) => frame.payload.language);
    for (let tries = 0; tries < 50 && !sent().includes('zh'); tries += 1) await new Promise((resolve) => setTimeout(resolve, 100));
    assert.ok(sent().includes('zh'), JSON.stringify(sent()));

    assert.equal(await page.evaluate(() => localStorage.getItem('kestrine-locale')), 'zh');

    // A new start with the same storage (the test page itself stores English at every load).
    const again = await run.browser.newContext({ viewport: { width: 1280, height: 800 }, storageState: await run.context.storageState() });
    try {
      const second = await again.newPage();
      await second.goto(run.harness.url);
      await second.waitForFunction(() => window.__gatewayClient?.isConnected?.());
      assert.equal(await second.getAttribute('html', 'lang'), 'zh-CN');
      await openSettingsTab(second, 'appearance');
      assert.equal(await second.inputValue('#locale-select'), 'zh');
      assert.equal(await second.textContent('#settings-back-btn .settings-tab-label'), '返回会话');
    } finally {
      await again.close();
    }
    await page.selectOption('#locale-select', 'en');
    assert.equal(await page.textContent('#settings-back-btn .settings-tab-label'), 'Back to chats');
    await openSettingsTab(page, 'account');
    assert.equal(await page.getAttribute('.working-mode-card[data-mode="standalone"]', 'aria-pressed'), 'true');
    assert.equal(await page.textContent('#models-config-source'), 'Local configuration');
    await screenshotsBothLanguages(page, 'settings-account', t);
    assert.deepEqual(run.errors, []);
  });

  test('a model and a client MCP server are saved and shown again after reopening', guard, async (t) => {
    await openSettingsTab(page, 'models');
    await page.waitForFunction(() => document.getElementById('server-orch-model').options.length > 1);
    await page.selectOption('#server-orch-provider', 'openai');
    await page.selectOption('#server-orch-model', 'gpt-5.6-terra');
    await page.fill('#provider-key-openai', 'sk-e2e-secret');
    await page.click('#server-save-btn');
    await page.waitForFunction(() => document.getElementById('models-save-hint').classList.contains('success'));
    assert.equal(await page.textContent('#models-save-hint'), 'Configuration saved and applied');
    assert.equal(await page.textContent('.provider-key-row[data-provider="openai"] .provider-key-status'), 'Saved');
    await screenshotsBothLanguages(page, 'settings-models', t);

    await openSettingsTab(page, 'tools');
    await page.click('#mcp-add-btn');
    await page.fill('#mcp-name', 'notes');
    await page.selectOption('#mcp-location', 'client');
    await page.fill('#mcp-command', 'npx');
    await page.fill('#mcp-args', '-y notes-server "/home/me/My Notes"');
    await page.fill('#mcp-env', 'TOKEN');
    await page.click('#mcp-confirm-btn');
    assert.equal(await page.textContent('#mcp-form-hint'), '"TOKEN" is not of the form NAME=value');
    await page.fill('#mcp-env', 'NOTES_TITLE="My Notes" MODE=a=b');
    await page.click('#mcp-confirm-btn');
    await page.waitForSelector('.mcp-server-card');
    await page.fill('#server-web-search-max-results', '');
    await page.click('#tools-save-btn');
    assert.equal(await page.textContent('#tools-save-hint'), 'Enter a number');
    await page.fill('#server-web-search-max-results', '40');
    await page.click('#tools-save-btn');
    await page.waitForFunction(() => document.getElementById('tools-save-hint').classList.contains('success'));
    assert.equal(await page.inputValue('#server-web-search-max-results'), '10');
    await screenshotsBothLanguages(page, 'settings-tools', t);

    const [connect] = framesOf(run.standIn, 'mcp.connect');
    assert.deepEqual(connect.payload.configs, [{
      name: 'notes', transport: 'stdio', command: 'npx', args: ['-y', 'notes-server', '/home/me/My Notes'],
      env: { NOTES_TITLE: 'My Notes', MODE: 'a=b' },
    }]);
    const update = framesOf(run.standIn, 'config.update').find((frame) => frame.payload.orchestration);
    assert.equal(update.payload.providers.openai.apiKey, '[redacted]');
    assert.equal(update.payload.embedding.model, 'text-embedding-3-small');

    await page.click('#settings-back-btn');
    await page.click('#settings-btn');
    await openSettingsTab(page, 'models');
    await page.waitForFunction(() => document.getElementById('server-orch-model').value === 'gpt-5.6-terra');
    assert.equal(await page.inputValue('#server-orch-provider'), 'openai');
    assert.equal(await page.inputValue('#provider-key-openai'), '');
    assert.equal(await page.getAttribute('#provider-key-openai', 'placeholder'), 'Saved key; leave blank to keep it');
    await openSettingsTab(page, 'tools');
    await page.waitForFunction(() => document.querySelector('.mcp-server-card .mcp-server-name')?.textContent === 'notes');
    assert.equal(await page.textContent('.mcp-server-card .mcp-server-detail'), 'npx -y notes-server /home/me/My Notes');
    await page.click('.mcp-server-card .mcp-edit-btn');
    assert.equal(await page.inputValue('#mcp-args'), '-y notes-server "/home/me/My Notes"');
    assert.equal(await page.inputValue('#mcp-env'), '"NOTES_TITLE=My Notes" MODE=a=b');
    assert.equal(await page.inputValue('#server-web-search-max-results'), '10');
    await page.click('#mcp-cancel-btn');
    assert.deepEqual(run.errors, []);
  });

  test('the security and diagnostics pages save the sandbox and show the gateway debug log', guard, async (t) => {
    await openSettingsTab(page, 'security');
    await page.waitForFunction(() => document.getElementById('server-sandbox-mode').value === 'local');
    await page.selectOption('#server-sandbox-mode', 'docker');
    assert.equal(await page.isVisible('#sandbox-docker-fields'), true);
    await page.fill('#server-sandbox-blocked-ext', 'exe, bat,,msi');
    await page.click('#security-save-btn');
    await page.waitForFunction(() => document.getElementById('security-save-hint').classList.contains('success'));
    assert.equal(await page.textContent('#security-save-hint'), 'Sandbox mode switched to "docker" and applied');
    const saved = framesOf(run.standIn, 'config.update').at(-1).payload.sandbox;
    assert.deepEqual(saved.blockedExtensions, ['exe', 'bat', 'msi']);
    await screenshotsBothLanguages(page, 'settings-security', t);

    await openSettingsTab(page, 'diagnostics');
    await page.click('#settings-tab-diagnostics .toggle-switch');
    await page.waitForSelector('#debug-panel:not(.hidden) .debug-entry');
    await page.evaluate(() => window.__gatewayClient.request('standin.control', {
      push: { type: 'debug.log', payload: { timestamp: new Date().toISOString(), level: 'warn', module: '<b>Gw</b>', message: '<img src=x onerror=alert(1)>', meta: { n: 1 } } },
    }));
    const pushed = page.locator('.debug-entry', { has: page.locator('.debug-module', { hasText: '[<b>Gw</b>]' }) });
    await pushed.waitFor();
    assert.equal(await pushed.locator('.debug-message').textContent(), '<img src=x onerror=alert(1)>');
    assert.equal(await pushed.locator('.debug-meta').textContent(), '{"n":1}');
    assert.equal(await pushed.locator('.debug-level').textContent(), 'WARN');
    assert.equal(await page.locator('.debug-entry img').count(), 0);
    await screenshotsBothLanguages(page, 'settings-diagnostics', t);
    await page.click('#debug-close-btn');
    assert.equal(await page.isVisible('#debug-panel'), false);
    assert.ok(framesOf(run.standIn, 'debug.unsubscribe').length > 0);
  });

  test('choosing and resetting the output folder moves the side panel workspace', guard, async (t) => {
    await openSettingsTab(page, 'files');
    await page.waitForFunction(() => document.getElementById('output-path-input').value === '');
    await page.evaluate((folder) => window.__kestrineSettings.setDirectoryPicker(async () => folder), outputDir);
    await page.click('#output-path-browse');
    await page.waitForFunction((folder) => window.__kestrinePanel.currentWorkspace().directory === folder, outputDir);
    assert.equal(await page.inputValue('#output-path-input'), outputDir);
    await screenshotsBothLanguages(page, 'settings-files', t);

    await page.click('#settings-back-btn');
    await expandPanel(page);
    await openPane(page, 'files');
    await page.waitForFunction((folder) => document.querySelector('.file-pane-crumb')?.textContent === folder, outputDir);
    const names = await page.$$eval('.file-pane-list .file-pane-row .file-pane-row-name', (nodes) => nodes.map((node) => node.textContent));
    assert.ok(names.includes('chosen-output.md'), JSON.stringify(names));

    await openSettingsTab(page, 'files');
    await page.click('#output-path-reset');
    await page.waitForFunction((folder) => window.__kestrinePanel.currentWorkspace().directory !== folder, outputDir);
    assert.equal(await page.inputValue('#output-path-input'), '');
    assert.deepEqual(run.errors, []);
  });

  test('a message sent after a working-mode switch that failed fails with its error and is not sent', guard, async () => {
    const control = (payload) => page.evaluate((body) => window.__gatewayClient.request('standin.control', body), payload);
    await control({ fault: 'error-reply:config.set-llm-source' });
    await openSettingsTab(page, 'account');
    await page.click('.working-mode-card[data-mode="router"]');
    await page.waitForSelector('#working-mode-sync-status.error');
    await page.click('#settings-back-btn');
    const chats = framesOf(run.standIn, 'chat').length;
    await page.fill('#message-input', 'Runs on which models?');
    await page.press('#message-input', 'Enter');
    await page.waitForFunction(() => [...document.querySelectorAll('#messages > .message.assistant')].some((node) => node.textContent.includes('抱歉，发生了错误：')));
    assert.equal(framesOf(run.standIn, 'chat').length, chats);

    // Once a switch has gone through, messages are sent again.
    await control({ clear: true });
    await openSettingsTab(page, 'account');
    await page.click('.working-mode-card[data-mode="standalone"]');
    await page.waitForFunction(() => document.getElementById('working-mode-sync-status').textContent === '');
    await page.click('#settings-back-btn');
    // The composer takes a second send within half a second of the first as a repeated key.
    await page.waitForTimeout(600);
    await page.fill('#message-input', 'And now?');
    await page.press('#message-input', 'Enter');
    await page.waitForFunction(() => [...document.querySelectorAll('#messages > .message.assistant')].some((node) => node.textContent.includes('And now?')), null, { timeout: 60_000 });
    assert.equal(framesOf(run.standIn, 'chat').length, chats + 1);
  });
});

describe('first-start setup wizard', () => {
  let run;
  let page;

  before(async () => {
    run = await startPanelPage({ setupRequired: true, env: { STANDIN_CONTROL: '1' } });
    ({ page } = run);
  });

  after(async () => {
    await run?.stop();
  });

  test('runs over the revealed interface from the first step to the gateway', guard, async (t) => {
    await page.waitForSelector('#setup-wizard:not(.hidden) .setup-page.active[data-page="1"]');
    // The interface was revealed first: the start-up overlay is fading or gone.
    assert.equal(await page.evaluate(() => document.getElementById('app-loading-overlay')?.classList.contains('fade-out') ?? true), true);
    await page.waitForSelector('#app-loading-overlay.hidden', { state: 'attached' });
    assert.equal(await page.inputValue('#setup-agent-name'), 'Kestrine 助手');
    await screenshotsBothLanguages(page, 'setup-wizard-assistant', t);
    await page.fill('#setup-agent-name', '  Kes  ');
    await page.fill('#setup-agent-prompt', ' Answer briefly. ');
    await page.click('#setup-btn-next');

    await page.waitForSelector('.setup-page.active[data-page="2"]');
    await page.fill('#setup-apikey', '   ');
    await page.click('#setup-btn-next');
    assert.equal(await page.isVisible('.setup-page[data-page="2"]'), true);
    assert.equal(await page.evaluate(() => document.getElementById('setup-apikey').classList.contains('setup-invalid')), true);
    await page.selectOption('#setup-provider', 'deepseek');
    assert.equal(await page.inputValue('#setup-model'), 'deepseek-v4-pro');
    await page.fill('#setup-apikey', 'sk-wizard-secret');
    await screenshotsBothLanguages(page, 'setup-wizard-brain', t);
    await page.click('#setup-btn-next');
    await page.waitForSelector('.setup-page.active[data-page="3"]');
    await page.check('#setup-cloud-enabled');
    await page.fill('#setup-cloud-user', ' corp-user ');
    await page.fill('#setup-cloud-pass', 'corp-secret');
    await page.click('#setup-btn-next');

    await page.waitForSelector('.setup-page.active[data-page="4"]');
    await page.check('#setup-router-enabled');
    await page.fill('#setup-router-appid', 'app-1');
    await page.uncheck('#setup-router-enabled');
    assert.equal(await page.textContent('#setup-btn-next'), 'Get Started');

    // A failing gateway keeps the wizard open with a button that asks to submit again.
    await page.evaluate(() => window.__gatewayClient.request('standin.control', { fault: 'error-reply:setup.complete' }));
    page.once('dialog', (dialog) => dialog.dismiss());
    await page.click('#setup-btn-next');
    await page.waitForFunction(() => document.getElementById('setup-btn-next').textContent === 'Submit again');
    assert.equal(await page.isVisible('#setup-wizard'), true);
    await page.evaluate(() => window.__gatewayClient.request('standin.control', { clear: true }));
    await page.click('#setup-btn-next');
    await page.waitForSelector('#setup-wizard.hidden', { state: 'attached' });

    const [record] = framesOf(run.standIn, 'setup.complete').slice(-1);
    assert.deepEqual(record.payload, {
      provider: 'deepseek', apiKey: '[redacted]', model: 'deepseek-v4-pro', agentName: 'Kes', agentPrompt: 'Answer briefly.',
    });
    // The gateway took the name and persona. The lists loaded behind the failed first try,
    // so the sidebar shows the name at its next load.
    const { agents } = await page.evaluate(() => window.__gatewayClient.request('agents.list'));
    const assistant = agents.find((agent) => agent.id === 'main');
    assert.deepEqual([assistant.name, assistant.systemPrompt], ['Kes', 'Answer briefly.']);
    await page.evaluate(() => window.__kestrinePanel.reloadEntities());
    assert.equal(await page.textContent('.local-agent-card[data-agent-id="main"] .agent-card-name'), 'Kes');
    // The enterprise account signs in once the setup is saved, never before.
    for (let waited = 0; !framesOf(run.standIn, 'kestrine.login').length && waited < 100; waited += 1) await page.waitForTimeout(100);
    const logins = framesOf(run.standIn, 'kestrine.login');
    assert.equal((await page.evaluate(() => window.__gatewayClient.request('kestrine.status'))).loggedIn, true);
    assert.equal(logins.length, 1);
    assert.equal(logins[0].payload.username, 'corp-user');
    assert.notEqual(logins[0].payload.password, 'corp-secret');
    const welcome = await page.evaluate(() => window.__gatewayClient.isSetupRequired());
    assert.equal(welcome, false);
    assert.deepEqual(run.errors, []);
  });
});

// A first start in each language: what the gateway made itself (the assistant's description,
// the first conversation's title) is in that language, and so is a suggested name kept as it is.
describe('the first-run sidebar after the wizard', () => {
  const cases = [
    { locale: 'en', typed: null, name: 'Kestrine Assistant', description: 'The built-in assistant', title: 'New conversation' },
    { locale: 'zh', typed: '研究助手', name: '研究助手', description: '内置助手', title: '新对话' },
  ];
  for (const { locale, typed, name, description, title } of cases) {
    test(`in ${locale}: ${name}`, guard, async (t) => {
      const run = await startPanelPage({ locale, setupRequired: true });
      try {
        const { page } = run;
        await page.waitForSelector('#setup-wizard:not(.hidden) .setup-page.active[data-page="1"]');
        if (typed) await page.fill('#setup-agent-name', typed);
        await page.click('#setup-btn-next');
        await page.fill('#setup-apikey', 'sk-first-run');
        for (const step of [2, 3, 4]) {
          await page.waitForSelector(`.setup-page.active[data-page="${step}"]`);
          await page.click('#setup-btn-next');
        }
        await page.waitForSelector('#setup-wizard.hidden', { state: 'attached' });
        const row = '.agent-session-list[data-agent-id="main"] .session-title';
        await page.waitForSelector(row);
        const shown = await page.evaluate((rowSelector) => ({
          name: document.querySelector('.local-agent-card[data-agent-id="main"] .agent-card-name').textContent,
          description: document.querySelector('.local-agent-card[data-agent-id="main"] .agent-card-desc')?.textContent,
          title: document.querySelector(rowSelector).textContent,
        }), row);
        assert.deepEqual(shown, { name, description, title });
        await saveScreenshot(page, `first-run-sidebar-${locale}`, t);
        assert.deepEqual(run.errors, []);
      } finally {
        await run.stop();
      }
    });
  }
});
