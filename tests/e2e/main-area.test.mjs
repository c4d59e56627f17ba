// The area beside the sidebar as a person walks through it: from the chat and from every
// view over it (settings and its memory and evolution pages, the plug-in hub, the scheduler,
// the entity editor) and from the router and cloud conversations, each other view is opened
// and closed again. After every step the test looks at what is visible: the message list with
// its messages, the composer, the router's binding prompt, the view, and which navigation
// entry and sidebar row are marked. Closing a view must give the chat back exactly as it was.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { isDeepStrictEqual } from 'node:util';
import { caseLimitMs } from '../kit/limits.mjs';
import { mainViews, observeMainArea, prepareConversations } from './support/main-views.mjs';
import { startPanelPage } from './support/panel.mjs';

const guard = { timeout: 2 * caseLimitMs };
const SETTLE_MS = 10_000;

const request = (page, type, payload) => page.evaluate(([kind, body]) => window.__gatewayClient.request(kind, body), [type, payload]);
const framesOf = (standIn, type) => standIn.frames().filter((entry) => entry.frame?.type === type);

// Asserts that the page shows `expected`. Views open and close at once, so what they leave is
// checked right after the click; a conversation loads, so for it the check waits until the
// page shows what is expected (or the time is up, and the mismatch reads as a diff).
async function expectScreen(page, expected, step, { wait = false } = {}) {
  const deadline = wait ? Date.now() + SETTLE_MS : 0;
  let seen = await page.evaluate(observeMainArea);
  while (!isDeepStrictEqual(seen, expected) && Date.now() < deadline) {
    await new Promise((resolve) => setTimeout(resolve, 100));
    seen = await page.evaluate(observeMainArea);
  }
  assert.deepEqual(seen, expected, step);
}

describe('the main area through every view', () => {
  let run;
  let page;
  let VIEWS;
  let CONVERSATIONS;
  const chats = {};
  const base = (start) => (start in CONVERSATIONS ? start : 'chat');

  before(async () => {
    run = await startPanelPage({ env: { STANDIN_CONTROL: '1' } });
    ({ page } = run);
    await page.waitForSelector('#app-loading-overlay.hidden', { state: 'attached' });
    const sessionId = await prepareConversations(page);
    ({ views: VIEWS, conversations: CONVERSATIONS } = mainViews(page, sessionId));

    // What each conversation looks like when it is open with nothing over it.
    for (const [name, enter] of Object.entries(CONVERSATIONS)) {
      await enter();
      await new Promise((resolve) => setTimeout(resolve, 1000));
      chats[name] = await page.evaluate(observeMainArea);
    }
    assert.deepEqual([chats.chat.composer, chats.chat.bindArea, chats.chat.entries], [true, false, ['agent:main', `session:${sessionId}`]]);
    assert.ok(chats.chat.messages.some((line) => line.startsWith('assistant: ')), 'the conversation shows its answer');
    assert.deepEqual([chats.router.composer, chats.router.bindArea, chats.router.entries], [false, true, ['router']]);
    assert.deepEqual([chats.cloud.composer, chats.cloud.bindArea, chats.cloud.entries], [true, false, ['cloud:4101']]);
    for (const chat of Object.values(chats)) assert.deepEqual([chat.views, chat.nav], [[], []]);
  });

  after(async () => {
    await run?.stop();
  });

  const STARTS = ['chat', 'settings', 'hub', 'scheduler', 'editor', 'memory', 'evolution', 'router', 'cloud'];
  const TARGETS = ['chat', 'settings', 'settings back', 'memory', 'evolution', 'hub', 'scheduler', 'editor', 'router', 'cloud'];

  for (const start of STARTS) {
    test(`from ${start}, every other view opens and closes back to it`, guard, async () => {
      const enterStart = async () => {
        await CONVERSATIONS[base(start)]();
        await expectScreen(page, chats[base(start)], `${start}: its conversation`, { wait: true });
        if (VIEWS[start]) {
          await VIEWS[start].open();
          await expectScreen(page, VIEWS[start].screen, `${start} opened`);
        }
      };
      for (const target of TARGETS.filter((name) => name !== start)) {
        await enterStart();
        if (VIEWS[target]) {
          await VIEWS[target].open();
          await expectScreen(page, VIEWS[target].screen, `${start} → ${target} opened`);
          await VIEWS[target].close();
          await expectScreen(page, chats[base(start)], `${start} → ${target} closed: the chat as it was`);
        } else {
          await CONVERSATIONS[target]();
          await expectScreen(page, chats[target], `${start} → the ${target} conversation`, { wait: true });
        }
      }
    });
  }

  test('a bound router conversation keeps its binding prompt hidden while views open and close over it', guard, async () => {
    const { code } = await request(page, 'router.platform.bind_code', { platformId: 'feishu-1' });
    await request(page, 'router.bind', { code });
    await CONVERSATIONS.router();
    const bound = { ...chats.router, bindArea: false };
    await expectScreen(page, bound, 'the bound router conversation', { wait: true });
    const asked = framesOf(run.standIn, 'router.platforms.list').length;
    for (const name of ['scheduler', 'hub', 'editor', 'settings', 'settings back']) {
      await VIEWS[name].open();
      await expectScreen(page, VIEWS[name].screen, `${name} over the bound router conversation`);
      await VIEWS[name].close();
      await expectScreen(page, bound, `${name} closed over the bound router conversation`);
    }
    assert.equal(framesOf(run.standIn, 'router.platforms.list').length, asked, 'the platforms were asked for again');
  });
});
