// The artifacts pane in the real main page against the stand-in gateway: a file the scripted
// assistant writes in a session shows up in the pane, is saved with that session, and is
// there again after another session was opened and after a reload.

import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { caseLimitMs } from '../kit/limits.mjs';
import { createSession, expandPanel, saveScreenshot, selectSession, startPanelPage } from './support/panel.mjs';

const guard = { timeout: caseLimitMs };

let env;
let folder;

const shownPaths = (page) => page.$$eval('#panel-body-host .artifacts-list .artifact-item .artifact-path', (nodes) => nodes.map((node) => node.textContent));

// The run's end reloads the session's artifacts; a request made after that reload's request
// is answered after it, so once it resolves the pane shows the reloaded list.
async function waitForReload(page, standIn, sessionId) {
  const reloaded = () => {
    const frames = standIn.frames().map(({ frame }) => frame);
    const chat = frames.findIndex((frame) => frame.type === 'chat' && frame.payload?.sessionId === sessionId);
    return chat >= 0 && frames.slice(chat).some((frame) => frame.type === 'sessions.artifacts' && frame.payload?.sessionId === sessionId);
  };
  for (let tries = 0; !reloaded(); tries += 1) {
    assert.ok(tries < 200, 'the finished run did not reload the artifacts');
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  await page.evaluate((id) => window.__gatewayClient.getArtifacts(id), sessionId);
}

async function waitForArtifact(page, path) {
  await page.waitForFunction((wanted) => [...document.querySelectorAll('#panel-body-host .artifact-item .artifact-path')]
    .some((node) => node.textContent === wanted), path);
}

before(async () => {
  folder = mkdtempSync(join(tmpdir(), 'kestrine-artifacts-'));
  env = await startPanelPage({ env: { STANDIN_DELAY_MS: '5' } });
});

after(async () => {
  await env?.stop();
  rmSync(folder, { recursive: true, force: true });
});

describe('artifacts pane', () => {
  test('a file written in a session becomes its artifact and stays with it', guard, async (t) => {
    const { page, standIn } = env;
    const target = join(folder, 'quarterly <report>.md');
    const first = await createSession(page, { title: 'Artifacts' });
    const second = await createSession(page, { title: 'Elsewhere' });
    await selectSession(page, first);
    await expandPanel(page);
    await page.evaluate(({ sessionId, path }) => window.__gatewayClient.submitChat(`Write the report [write-file ${path}]`, sessionId, [], {}),
      { sessionId: first, path: target });

    await waitForArtifact(page, target);
    await waitForReload(page, standIn, first);
    assert.deepEqual(await shownPaths(page), [target]);
    const item = page.locator('#panel-body-host .artifact-item').first();
    assert.equal(await item.locator('.artifact-name').textContent(), 'quarterly <report>.md');
    assert.equal(await item.locator('.artifact-icon').textContent(), '📝');
    assert.equal(await page.locator('#panel-body-host .artifact-date-header').first().textContent(), 'Today');
    assert.equal(await page.locator('#panel-body-host .artifact-sub-header').first().textContent(), 'Last 1 hour');
    await item.click();
    await page.waitForSelector('#panel-body-host .artifact-preview-host .file-preview-markdown');
    const saves = standIn.frames().filter(({ frame }) => frame.type === 'sessions.artifacts.save');
    assert.deepEqual(saves.map(({ frame }) => [frame.payload.sessionId, frame.payload.artifact.path, frame.payload.artifact.type]), [[first, target, 'file']]);
    await saveScreenshot(page, 'artifacts-pane', t);

    await selectSession(page, second);
    await page.waitForFunction(() => document.getElementById('artifacts-panel').classList.contains('collapsed'));
    assert.deepEqual(await shownPaths(page), []);

    await selectSession(page, first);
    await waitForArtifact(page, target);
    assert.deepEqual(await shownPaths(page), [target]);

    await page.reload();
    // The first list opens the default agent's newest conversation; open ours after that.
    await page.waitForFunction(() => window.__gatewayClient?.isConnected?.() && window.__kestrinePanel?.conversationState?.currentSession);
    await selectSession(page, first);
    await waitForArtifact(page, target);
    assert.deepEqual(await shownPaths(page), [target]);
    assert.deepEqual(env.errors, []);
  });
});
