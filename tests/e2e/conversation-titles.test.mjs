// A conversation's new title, pushed by the gateway ("session.title.updated"), reaches every
// place that shows it: the sidebar row, the composer's reference chip of the open conversation
// and the references parked with a conversation that is not open.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { caseLimitMs } from '../kit/limits.mjs';
import { createSession, selectSession, startPanelPage } from './support/panel.mjs';

const guard = { timeout: caseLimitMs };

describe('a retitled conversation', () => {
  let run;
  let page;

  before(async () => {
    run = await startPanelPage();
    ({ page } = run);
    await page.waitForSelector('#app-loading-overlay.hidden', { state: 'attached' });
  });

  after(async () => {
    await run?.stop();
  });

  // Drags the conversation's sidebar row onto the composer, as a person does.
  async function dragReference(sessionId) {
    const row = await page.locator(`#session-list .agent-session-item[data-session-id="${sessionId}"] .session-title`).boundingBox();
    const target = await page.locator('#message-input').boundingBox();
    await page.mouse.move(row.x + 10, row.y + row.height / 2);
    await page.mouse.down();
    for (let step = 1; step <= 8; step += 1) {
      await page.mouse.move(row.x + 10 + ((target.x + 40 - row.x - 10) * step) / 8, row.y + row.height / 2 + ((target.y + target.height / 2 - row.y - row.height / 2) * step) / 8);
    }
    await page.mouse.up();
  }

  const chips = () => page.$$eval('#session-reference-preview .session-reference-chip-title', (nodes) => nodes.map((node) => node.textContent));

  test('shows in the sidebar, on the open chip and on the chips parked with another conversation', guard, async () => {
    const referenced = await createSession(page, { title: 'Budget notes' });
    const parking = await createSession(page, { title: 'Parked here' });
    const open = await createSession(page, { title: 'Open here' });

    await selectSession(page, parking);
    await dragReference(referenced);
    assert.deepEqual(await chips(), ['Budget notes']);
    await selectSession(page, open);
    await dragReference(referenced);
    assert.deepEqual(await chips(), ['Budget notes']);

    await page.evaluate((id) => window.__gatewayClient.request('sessions.rename', { sessionId: id, title: 'Budget 2025' }), referenced);
    await page.waitForSelector(`#session-list .agent-session-item[data-session-id="${referenced}"] .session-title:text-is("Budget 2025")`);
    await page.waitForFunction(() => document.querySelector('#session-reference-preview .session-reference-chip-title')?.textContent === 'Budget 2025', null, { timeout: 5000 });

    await selectSession(page, parking);
    assert.deepEqual(await chips(), ['Budget 2025']);
  });
});
