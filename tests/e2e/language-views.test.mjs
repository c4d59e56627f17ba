// Every view the pages build, opened in Chinese and in English, shows no word of the other
// language: its texts come from the dictionaries of the language chosen. What may stay is
// named in ALLOWED: names, the stand-in's sample data, and texts fixed in one language.

import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { caseLimitMs } from '../kit/limits.mjs';
import { pageUrl } from './support/harness.mjs';
import { describeFindings, scanLanguage } from './support/language-scan.mjs';
import { expandPanel, openPane, openSettingsTab, startPanelPage } from './support/panel.mjs';

const guard = { timeout: caseLimitMs };

const ALLOWED = [
  // Names: the language choices, products, providers, protocols and modes named as they are.
  '中文', 'English', /^(Kestrine|Corvane)\b/, /Anthropic|OpenAI|DeepSeek|MiniMax|Gemini|Moonshot|Kimi|Ollama|Brave Search|Perplexity|GPT Image|Nano Banana/,
  /^(stdio|sse|none|bridge|host|Docker|Git)$/, 'App ID', 'App Secret', 'Bearer Token',
  // Fixed Chinese texts: the default badge, the confirmation buttons, sharing as an image,
  // the preview window's buttons, the coding tools' actions.
  '默认', '取消', '确定', '分享', '分享对话为图片', '最小化', '关闭', '本地 (local)', 'Session 恢复', '复制认证命令', /^安装 /,
  // Fixed English texts: the title-bar browser button, the coding tools' states, the agent
  // name placeholder and the preview window's first text.
  'Launch Debug Browser', 'Browser Connected (CDP)', 'Ready', 'Not Authenticated', 'Not Installed', 'My Agent', 'Loading...',
  'Connected', 'Not Connected', /^Account: /,
  // The host's own reasons, fixed English sentences (an update check without a network).
  /^request failed: /,
  'Indigo', 'Blue', 'Cyan', 'Emerald', 'Amber', 'Orange', 'Red', 'Pink', 'Purple', 'Neutral',
  // Units and values named as the model services take them.
  /^\d+ px$/, 'auto',
  // The stand-in's data: its providers and models, memories, cards, skills, tools, hub
  // plug-ins and their errors, the output folder and the shell.
  /Velmoran|Claude Fable|markdown-notes|^PASS$|^writing$|short answers|output folder|Notes in Markdown|Counts the words|weekly summary|^Files$|^Style$/i,
  /Kestrine Labs|Example Corp|^MIT$|Design Bridge|frames from a local design tool|^MCP design|CRM Connector|vendor's own client|Sheet Helper|charts for spreadsheets|ECONNREFUSED/,
  'outputs', /^(?:ba|da|z|k|fi)?sh$/, 'UTC',
  // The message sent, and the stand-in's scripted turn: its steps, the tool it asks to run and why, the arguments.
  /^\[timeline\] \[approval\] 1 \+ 1$/, 'Reading the request', /^Plan: inspect the workspace/, /^阶段 \d+：检查工作区$/, /^write \//, /^Approve filesystem$/, 'filesystem',
  'Writes a file into the output folder', /^\{ "action": "write"/, / — write \//,
  // The host's own English error of an update check that cannot reach its feed here.
  /^request failed: /,
];

// Scans each view and reports all of them at once.
function scanner(locale) {
  const reports = [];
  return {
    async scan(page, root, name) {
      const findings = await scanLanguage(page, { locale, root, allow: ALLOWED, words: true });
      if (findings.length) reports.push(`${name} (${locale}):\n${describeFindings(findings)}`);
    },
    check: () => assert.deepEqual(reports, [], reports.join('\n\n')),
  };
}

const wizardSteps = async (page, scan) => {
  await page.waitForSelector('#setup-wizard:not(.hidden) .setup-page.active[data-page="1"]');
  await scan('#setup-wizard', 'setup wizard, assistant');
  await page.click('#setup-btn-next');
  await scan('#setup-wizard', 'setup wizard, brain');
  await page.fill('#setup-apikey', 'sk-scan');
  await page.click('#setup-btn-next');
  await page.check('#setup-cloud-enabled');
  await scan('#setup-wizard', 'setup wizard, enterprise');
  await page.click('#setup-btn-next');
  await page.check('#setup-router-enabled');
  await scan('#setup-wizard', 'setup wizard, remote control');
  await page.click('#setup-btn-skip');
  await page.waitForSelector('#setup-wizard.hidden', { state: 'attached' });
};

// [name, open the view (and scan what it opens on the way), its root]
const MAIN_VIEWS = [
  ['chat, sidebar and title bar', async (page, scan) => {
    await page.waitForSelector('.local-agent-card[data-agent-id="main"]');
    await scan('body', 'chat, sidebar and title bar');
    await page.hover('.local-agent-card[data-agent-id="main"]');
    await page.click('.local-agent-card[data-agent-id="main"] .agent-card-more');
    await scan('#session-list', 'entity menu');
    await page.click('.sidebar-section-sort-trigger');
    await scan('#session-list', 'section sort menu');
    await page.click('#project-context-chip');
    await scan('#input-area', 'conversation owner menu');
    await page.keyboard.press('Escape');
  }, null],
  ['a running turn waiting for an approval', async (page) => {
    await page.fill('#message-input', '[timeline] [approval] 1 + 1');
    await page.press('#message-input', 'Enter');
    await page.waitForSelector('#messages .agent-activity-approval-button.allow');
  }, '#messages'],
  ['the finished turn', async (page) => {
    await page.click('#messages .agent-activity-approval-button.allow');
    await page.waitForFunction(() => !document.querySelector('#messages .message.assistant.streaming') && document.querySelector('#messages .message.assistant'));
  }, '#messages .agent-activity'],
  ['settings', async (page, scan) => {
    // The router mode shows the connections page too.
    await openSettingsTab(page, 'account');
    await page.click('.working-mode-card[data-mode="router"]');
    await page.waitForSelector('.settings-tab[data-tab="connections"]:not(.hidden)');
    for (const tab of await page.$$eval('.settings-tab:not(.hidden)', (tabs) => tabs.map((node) => node.dataset.tab))) {
      await openSettingsTab(page, tab);
      await scan('#settings-view', `settings: ${tab}`);
    }
    await openSettingsTab(page, 'account');
    await page.click('.working-mode-card[data-mode="standalone"]');
  }, null],
  ['plug-in hub', async (page) => {
    await page.click('#settings-back-btn');
    await page.click('#plugins-btn');
    await page.waitForSelector('.plg-local[data-local-id="conn-chrome"]');
    await page.click('.plg-local[data-local-id="conn-chrome"] [data-action="local-expand"]');
    await page.waitForSelector('.plg-local-details .chrome-ext-details');
  }, '#plugins-view'],
  ['scheduler', async (page, scan) => {
    await page.click('#scheduler-btn');
    await page.waitForSelector('#scheduler-view:not(.hidden) [data-template]');
    await scan('#scheduler-view', 'scheduler');
    await page.click('#scheduler-view [data-template]');
  }, '#scheduler-view'],
  ['agent editor', async (page) => {
    await page.keyboard.press('Escape');
    await page.waitForSelector('.sched-editor-backdrop', { state: 'detached' });
    await page.click('#new-session-btn');
    await page.waitForSelector('#agent-edit-view:not(.hidden)');
  }, '#agent-edit-view'],
  ...['artifacts', 'files', 'terminal', 'changes', 'browser'].map((kind) => [`side panel: ${kind}`, async (page) => {
    if (await page.isVisible('#agent-edit-back')) await page.click('#agent-edit-back');
    await expandPanel(page);
    await openPane(page, kind);
  }, '#artifacts-panel']),
  ['side panel: add menu', (page) => page.click('#panel-add-btn'), '#artifacts-panel'],
  ['update banner and dialog', async (page, scan) => {
    await page.keyboard.press('Escape');
    await page.evaluate(() => window.__testUpdate('available'));
    await scan('#update-banner', 'update banner');
    await page.click('#update-banner-action');
    await page.waitForSelector('#update-force-modal:not(.hidden)');
  }, '#update-force-modal'],
  ['cloud sign-in', async (page, scan) => {
    await page.click('#update-modal-cancel');
    await page.click('#mode-agent-btn');
    await scan('#sidebar', 'cloud agent list');
    await page.click('#agent-list-login-btn');
    await page.waitForSelector('#kestrine-login-modal:not(.hidden)');
  }, '#kestrine-login-modal'],
];

// [name, page, window label, what shows it is ready, what to do before the scan]
const WINDOWS = [
  ['design canvas', '/canvas', 'canvas', '.canvas-toolbar', async (page) => {
    await page.click('.canvas-add-holder');
    await page.click('.canvas-add-text');
  }],
  ['feedback window', '/feedback', 'feedback-window', '#fb-submit:not(:empty)', async (page) => {
    await page.click('#fb-submit');
  }],
  ['file preview', '/preview', 'preview-scan', '.preview-body:not(:has(.preview-loading))', async () => {}],
];

for (const locale of ['zh', 'en']) {
  describe(`every built view in ${locale === 'zh' ? 'Chinese' : 'English'}`, () => {
    let run;
    let folder;
    let previewed;
    before(async () => {
      folder = mkdtempSync(join(tmpdir(), 'kestrine-language-'));
      previewed = join(folder, 'notes.md');
      // Its content is no word of either language, so the scan reads only the window's own texts.
      writeFileSync(previewed, '# 1.7.2\n');
      run = await startPanelPage({ locale, setupRequired: true });
    });
    after(async () => {
      await run?.stop();
      if (folder) rmSync(folder, { recursive: true, force: true });
    });

    test('the first-start wizard and the main window\'s views', guard, async () => {
      const { page } = run;
      const views = scanner(locale);
      const scan = (root, name) => views.scan(page, root, name);
      await wizardSteps(page, scan);
      await page.waitForSelector('#app-loading-overlay.hidden', { state: 'attached' });
      for (const [name, open, root] of MAIN_VIEWS) {
        await open(page, scan);
        if (root) await scan(root, name);
      }
      views.check();
      assert.deepEqual(run.errors, []);
    });

    test('the other windows', guard, async () => {
      const views = scanner(locale);
      for (const [name, path, window, ready, prepare] of WINDOWS) {
        const page = await run.context.newPage();
        try {
          await page.goto(pageUrl(run.harness, path, { window, query: { file: previewed } }));
          await page.waitForSelector(ready);
          await prepare(page);
          await views.scan(page, 'body', name);
        } finally {
          await page.close();
        }
      }
      views.check();
    });
  });
}
