// The project Git popover in the real main page, against a real repository made here with a
// local bare remote: the trigger's changed count, a branch created and switched from the
// popover, a commit and a push to the bare remote. Branch names from Git stay text.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { caseLimitMs } from '../kit/limits.mjs';
import { createProjectSession, saveScreenshot, selectSession, startPanelPage } from './support/panel.mjs';

const guard = { timeout: caseLimitMs };
const hostileBranch = '<img/src=x/onerror=window.__pwned=1>';

let session;
let page;
let folder;
let repository;
let remote;

const git = (cwd, ...args) => execFileSync('git', args, { cwd, encoding: 'utf8' }).trim();

function makeRepository() {
  folder = mkdtempSync(join(tmpdir(), 'kestrine-git-popover-'));
  remote = join(folder, 'remote.git');
  repository = join(folder, 'project');
  git(folder, 'init', '--quiet', '--bare', remote);
  git(folder, 'init', '--quiet', '-b', 'main', repository);
  git(repository, 'config', 'user.name', 'Popover Test');
  git(repository, 'config', 'user.email', 'popover@example.invalid');
  writeFileSync(join(repository, 'tracked.txt'), 'one\n');
  git(repository, 'add', 'tracked.txt');
  git(repository, 'commit', '--quiet', '-m', 'First');
  git(repository, 'remote', 'add', 'origin', remote);
  git(repository, 'branch', hostileBranch);
  writeFileSync(join(repository, 'tracked.txt'), 'one\ntwo\n');
  writeFileSync(join(repository, 'new.txt'), 'new\n');
}

const section = () => page.locator('.project-git-repository').first();
const notification = () => section().locator('.project-git-notification');

before(async () => {
  makeRepository();
  session = await startPanelPage();
  ({ page } = session);
  const { sessionId } = await createProjectSession(page, { directory: repository, name: 'Popover project' });
  await selectSession(page, sessionId);
});

after(async () => {
  await session?.stop();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

describe('project Git popover', () => {
  test('shows the changed-file count of the project repository', guard, async () => {
    await page.waitForSelector('.project-git-trigger[data-state="changed"][data-count="2"]');
    assert.equal(await page.textContent('.project-git-count'), '2');
    await page.click('.project-git-trigger');
    await page.waitForSelector('.project-git-popover:not([hidden])');
    assert.equal(await section().locator('.project-git-repository-name').textContent(), 'project');
    assert.equal(await section().locator('.project-git-repository-status').textContent(), '2 changes');
    assert.equal(await section().locator('.project-git-branch-value').textContent(), 'main');
  });

  test('creates a branch and switches back from the popover', guard, async () => {
    await section().locator('.project-git-branch').click();
    await page.waitForFunction(() => document.querySelector('.project-git-branch-select')?.options.length > 1);
    const options = await section().locator('.project-git-branch-select option').allTextContents();
    assert.ok(options.includes(hostileBranch), `branch options: ${options.join(', ')}`);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    assert.equal(await page.locator('.project-git-popover img').count(), 0);

    await section().locator('.project-git-branch-name').fill('feature/popover');
    await section().locator('[data-action="branch_create"]').click();
    await notification().filter({ hasText: 'Branch created and checked out' }).waitFor();
    assert.equal(git(repository, 'rev-parse', '--abbrev-ref', 'HEAD'), 'feature/popover');
    await page.waitForFunction(() => document.querySelector('.project-git-branch-value')?.textContent === 'feature/popover');

    // The branch controls stay open across the action and reload the list for the new branch.
    assert.equal(await section().locator('.project-git-branch').getAttribute('aria-expanded'), 'true');
    await page.waitForFunction(() => [...document.querySelectorAll('.project-git-branch-select option')]
      .some((option) => option.value === 'refs/heads/main'));
    await section().locator('.project-git-branch-select').selectOption('refs/heads/main');
    await section().locator('[data-action="branch_switch"]').click();
    await notification().filter({ hasText: 'Branch switched' }).waitFor();
    assert.equal(git(repository, 'rev-parse', '--abbrev-ref', 'HEAD'), 'main');
  });

  test('commits the staged file and pushes it to the local bare remote', guard, async (t) => {
    git(repository, 'add', 'new.txt');
    await section().locator('.project-git-actions-toggle').click();
    await section().locator('.project-git-staged-hint').filter({ hasText: '1 staged files' }).waitFor({ timeout: 15_000 });
    await section().locator('.project-git-commit textarea').fill('Add new.txt from the popover');
    await section().locator('[data-action="commit"]').click();
    await page.waitForFunction(() => document.querySelector('.project-git-commit textarea')?.value === '');
    assert.equal(git(repository, 'log', '-1', '--format=%s'), 'Add new.txt from the popover');

    await section().locator('.project-git-push-target').filter({ hasText: 'Push the current commit to origin/main' }).waitFor();
    await section().locator('[data-action="push"]').click();
    await notification().filter({ hasText: 'Push succeeded' }).waitFor();
    assert.equal(git(remote, 'rev-parse', 'main'), git(repository, 'rev-parse', 'HEAD'));
    assert.equal(git(repository, 'rev-parse', '--abbrev-ref', 'main@{upstream}'), 'origin/main');
    await page.waitForSelector('.project-git-trigger[data-count="1"]');
    await saveScreenshot(page, 'git-popover', t);
    assert.deepEqual(session.errors, []);
  });
});
