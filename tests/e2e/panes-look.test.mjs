// The side panel as a new user first meets it, in both languages: a terminal opened before the
// first turn starts in the gateway's output folder, every tab keeps its title, and a clean
// repository's changes pane says so once.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { caseLimitMs } from '../kit/limits.mjs';
import { createProjectSession, createSession, expandPanel, openPane, saveScreenshot, selectSession, startPanelPage } from './support/panel.mjs';

const guard = { timeout: caseLimitMs };
const texts = {
  en: { running: 'Running · ', clean: 'No pending file changes.' },
  zh: { running: '运行中 · ', clean: '没有待提交的文件变更。' },
};

let repository;

before(() => {
  repository = realpathSync(mkdtempSync(join(tmpdir(), 'kestrine-clean-repo-')));
  const git = (...args) => execFileSync('git', args, { cwd: repository });
  git('init', '-q', '-b', 'main');
  git('config', 'user.email', 'test@example.com');
  git('config', 'user.name', 'Test');
  writeFileSync(join(repository, 'readme.txt'), 'hello\n');
  git('add', '.');
  git('commit', '-q', '-m', 'first');
});

after(() => {
  if (repository) rmSync(repository, { recursive: true, force: true });
});

describe('side panel panes', () => {
  for (const locale of ['en', 'zh']) {
    test(`terminal before the first turn, tab titles and a clean changes pane (${locale})`, guard, async (t) => {
      const session = await startPanelPage({ locale });
      try {
        const { page } = session;
        const sessionId = await createSession(page, { title: 'First steps' });
        await selectSession(page, sessionId);
        await expandPanel(page);
        const terminal = await openPane(page, 'terminal');
        const status = `.panel-pane-body[data-pane-id="${terminal.id}"] .terminal-pane-status`;
        await page.waitForFunction(({ selector, running }) => {
          const node = document.querySelector(selector);
          return node?.textContent.startsWith(running) || node?.classList.contains('terminal-pane-status-error');
        }, { selector: status, running: texts[locale].running }, { timeout: 20_000 });
        const shown = await page.$eval(status, (node) => ({ text: node.textContent, error: node.classList.contains('terminal-pane-status-error') }));
        assert.equal(shown.error, false, `the terminal did not start: ${shown.text}`);
        assert.match(shown.text, /outputs$/);
        await openPane(page, 'files');
        await saveScreenshot(page, `panes-terminal-${locale}`, t);

        const project = await createProjectSession(page, { directory: repository, name: 'Clean repo' });
        await selectSession(page, project.sessionId);
        await expandPanel(page);
        await page.evaluate((target) => window.__kestrinePanel.openProjectChanges(target), { projectId: project.projectId, directory: repository });
        await page.waitForFunction((clean) => document.querySelector('.git-changes-pane')?.textContent.includes(clean), texts[locale].clean, { timeout: 20_000 });
        const paneText = await page.textContent('.git-changes-pane');
        assert.equal(paneText.split(texts[locale].clean).length, 2, `the pane reads: ${paneText}`);
        await saveScreenshot(page, `panes-changes-${locale}`, t);
        await openPane(page, 'terminal');

        // A title may end in an ellipsis, but never below about three glyphs.
        const tabs = await page.$$eval('.panel-tab-label', (labels) => labels.map((label) => ({
          text: label.textContent, squeezed: label.clientWidth < Math.min(label.scrollWidth, 36),
        })));
        assert.ok(tabs.length >= 3, JSON.stringify(tabs));
        assert.deepEqual(tabs.filter((tab) => tab.squeezed), [], `squeezed tab titles: ${JSON.stringify(tabs)}`);
        const add = await page.$eval('.panel-add-btn', (button) => {
          const box = button.getBoundingClientRect();
          return document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2) === button || button.contains(document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2));
        });
        assert.equal(add, true, 'the add button is covered or scrolled away');
        await saveScreenshot(page, `panes-tabs-${locale}`, t);
      } finally {
        await session.stop();
      }
    });
  }
});
