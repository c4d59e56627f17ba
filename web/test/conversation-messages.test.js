import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { setLocale, t } from '../src/i18n/index.js';
import { renderHistoricalProgressCard } from '../src/chat/progress-card.js';
import { bindCodeCopy, renderMarkdown, renderMermaidBlocks } from '../src/markdown/index.js';
import { isHiddenMessage, renderMessageHtml } from '../src/chat/message-html.js';
import { HistoryGuard, QueuedMessageCache, fetchHistoryWindow, findSchedulerRunMessage } from '../src/chat/history.js';
import { StreamRenderer } from '../src/chat/stream-render.js';
import { renderAgentIcon, normalizeAgentIcon } from '../src/icons/index.js';
import { escapeHtml, formatFileSize, getFileExtension, getFileIconLabel, normalizePathSeparators } from '../src/util/format.js';

beforeAll(() => setLocale('en'));

// A list left running would draw its stream after the test environment is gone.
const mountedLists = [];
afterEach(() => mountedLists.splice(0).forEach((list) => list.dispose()));

describe('hidden messages', () => {
  it.each([
    [{ role: 'assistant', content: 'x', metadata: { internal: true } }, true],
    [{ role: 'assistant', content: 'x', metadata: { visibility: 'internal' } }, true],
    [{ role: 'user', content: 'x', metadata: { kind: 'plan_execution_snapshot' } }, true],
    [{ role: 'user', content: 'x', metadata: { kind: 'user_input_checkpoint' } }, true],
    [{ role: 'user', content: 'x', metadata: { kind: 'tool_context' } }, true],
    [{ role: 'user', content: '[task context before waiting for user input] ...' }, true],
    [{ role: 'user', content: '[System:  Approved immutable plan execution] go' }, true],
    [{ role: 'system', content: '[Tool context] ls' }, true],
    [{ role: 'assistant', content: '[Tool context] ls' }, false],
    [{ role: 'user', content: 'hello', metadata: {} }, false],
  ])('%j hidden: %s', (message, hidden) => {
    expect(isHiddenMessage(message)).toBe(hidden);
    expect(renderMessageHtml(message) === '').toBe(hidden);
  });

  it('cuts an assistant line at the tool-context marker and keeps the rest', () => {
    document.body.innerHTML = renderMessageHtml({ id: 'm', role: 'assistant', content: 'Answer [Tool context] secret stuff\nmore text', metadata: {} });
    const text = document.querySelector('.markdown-body').textContent;
    expect(text).toContain('Answer');
    expect(text).toContain('more text');
    expect(text).not.toContain('secret stuff');
  });
});

function mount(html) {
  document.body.innerHTML = `<div id="root">${html}</div>`;
  return document.getElementById('root');
}

describe('XSS fixture', () => {
  const hostile = [
    '<img src=x onerror="window.__pwned=1">',
    '[x](javascript:window.__pwned=2)',
    '[y](JaVaScRiPt:alert(1) "t")',
    '```"><img src=x onerror=window.__pwned=3>\ncode\n```',
    '<script>window.__pwned=4</script><iframe src="https://evil"></iframe><form><input></form><style>*{}</style><object data=x></object>',
    '<a href="data:text/html,<script>1</script>">d</a> <svg onload="window.__pwned=5"></svg>',
  ].join('\n\n');

  it('runs no script and leaves no handler, frame, form or style', async () => {
    window.__pwned = undefined;
    const root = mount(renderMarkdown(hostile));
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(window.__pwned).toBeUndefined();
    for (const node of root.querySelectorAll('*')) {
      for (const attribute of node.attributes) expect(attribute.name.startsWith('on')).toBe(false);
    }
    expect(root.querySelector('script, iframe, form, input, style, object, embed')).toBeNull();
    for (const link of root.querySelectorAll('a[href]')) expect(link.getAttribute('href')).toMatch(/^(https?:|mailto:|\/)/);
    expect(root.querySelector('.code-lang').textContent).toBe('"><img');
  });

  it('escapes user text and attachment names in messages', () => {
    const root = mount(renderMessageHtml({
      id: '"x', role: 'user', content: '<b onclick=1>hi</b>',
      attachments: [{ name: '<img src=x onerror=1>.png', ext: '.png', size: 10 }], metadata: { followUpMode: 'steer' },
    }));
    expect(root.querySelector('b')).toBeNull();
    expect(root.querySelector('.msg-attach-item img')).toBeNull();
    expect(root.querySelector('.message').dataset.messageId).toBe('"x');
    expect(root.querySelector('.follow-up-message-label').textContent).toBe('↳ Steer');
  });
});

describe('labels of stored messages after a language switch', () => {
  afterEach(() => setLocale('en'));

  it('follow the language: steering badge, clarification transcripts and finished progress cards', () => {
    const root = mount([
      renderMessageHtml({ id: 's', role: 'user', content: 'Go left', metadata: { followUpMode: 'steer' } }),
      renderMessageHtml({ id: 'q', role: 'assistant', content: 'Which one?', metadata: { kind: 'user_input_question', requestId: 'r' } }),
      renderMessageHtml({ id: 'a', role: 'user', content: 'The red one', metadata: { kind: 'user_input_answer' } }),
      renderHistoricalProgressCard([{ tool: 'list_dir', args: {}, resultSummary: '' }]),
    ].join(''));
    const labels = () => [...root.querySelectorAll('.follow-up-message-label, .user-input-transcript-label, .progress-card-title')].map((node) => node.textContent);
    const english = labels();
    setLocale('zh');
    const chinese = labels();
    expect(chinese).toEqual([`↳ ${t('follow_up.steer_badge')}`, t('user_input.question_history'), t('user_input.answer_history'), t('app.completed')]);
    expect(chinese.every((text, index) => text !== english[index])).toBe(true);
  });
});

describe('Markdown renderer', () => {
  it('renders breaks, tables, links, unknown languages and copies code exactly', async () => {
    const root = mount(renderMarkdown('one\ntwo\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n[site](https://example.com "T")\n\n```nosuchlang\nsay "hi" it\'s\n```'));
    expect(root.querySelector('br')).not.toBeNull();
    expect(root.querySelector('.table-wrapper > table')).not.toBeNull();
    const link = root.querySelector('a');
    expect([link.target, link.rel, link.title]).toEqual(['_blank', 'noopener noreferrer', 'T']);
    expect(root.querySelector('.code-lang').textContent).toBe('nosuchlang');
    expect(root.querySelector('pre.hljs code').className).toBe('language-plaintext');
    const writes = [];
    bindCodeCopy(root, (text) => writes.push(text));
    root.querySelector('.code-copy-btn').click();
    expect(writes).toEqual([`say "hi" it's\n`.trimEnd()]);
  });

  it('draws a diagram from its exact source once and caches it', async () => {
    const source = 'graph TD\n  A-->B<br>C';
    const render = vi.fn(async () => ({ svg: '<svg><g></g></svg>' }));
    const loader = async () => ({ render });
    const first = mount(renderMarkdown(`\`\`\`mermaid\n${source}\n\`\`\``));
    await renderMermaidBlocks(first, loader);
    expect(render).toHaveBeenCalledWith(expect.stringMatching(/^mermaid-\d+-/), source);
    expect(first.querySelector('.mermaid-rendered svg')).not.toBeNull();
    const second = mount(renderMarkdown(`\`\`\`mermaid\n${source}\n\`\`\``));
    await renderMermaidBlocks(second, loader);
    expect(render).toHaveBeenCalledTimes(1);
  });
});

describe('streamed answer', () => {
  it('renders the same result as the whole text, settling finished blocks', () => {
    const text = '# Title\n\nPara one\n\n```js\nconst a = 1;\n\nconst b = 2;\n```\n\n- item\n\nLast para';
    const body = document.createElement('div');
    const renderer = new StreamRenderer(body);
    for (let end = 4; end <= text.length; end += 4) renderer.render(text.slice(0, end));
    renderer.render(text);
    expect(body.querySelectorAll('pre code').length).toBe(1);
    expect(body.querySelector('pre code').textContent).toContain('const b = 2;');
    expect(body.querySelector('.stream-tail').textContent.trim()).toBe('Last para');
  });

  it('finishes by keeping the settled blocks and matching a render of the whole text', () => {
    const text = '# Title\n\n- one\n\n- two\n\n  more of two\n\n```js\nconst a = 1;\n\nconst b = 2;\n```\n\nLast para';
    const body = document.createElement('div');
    const renderer = new StreamRenderer(body);
    for (let end = 3; end <= text.length; end += 3) renderer.render(text.slice(0, end));
    const heading = body.querySelector('h1');
    renderer.finish(text);
    expect(body.querySelector('h1')).toBe(heading);
    expect(body.querySelector('.stream-tail')).toBeNull();
    expect(body.innerHTML).toBe(mount(renderMarkdown(text)).innerHTML);
  });

  it('finishes from scratch when the final text replaces the streamed one', () => {
    const body = document.createElement('div');
    const renderer = new StreamRenderer(body);
    renderer.render('Draft one\n\nDraft two\n\nmore');
    renderer.finish('Final answer');
    expect(body.textContent.trim()).toBe('Final answer');
  });
});

describe('history bookkeeping', () => {
  it('refuses a load that began before a committed one', () => {
    const guard = new HistoryGuard();
    const older = guard.begin();
    const newer = guard.begin();
    expect(guard.commit('s', newer)).toBe(true);
    expect(guard.commit('s', older)).toBe(false);
  });

  it('keeps a queued message until the history holds it', () => {
    const cache = new QueuedMessageCache();
    const queued = { id: 'q', role: 'user', content: 'later', metadata: { submissionId: 'sub' } };
    cache.remember('s', queued);
    expect(cache.merge('s', [{ id: 'a', role: 'assistant', metadata: {} }]).map((m) => m.id)).toEqual(['a', 'q']);
    expect(cache.merge('s', [{ id: 'z', role: 'user', metadata: { submissionId: 'sub' } }]).map((m) => m.id)).toEqual(['z']);
    expect(cache.has('s')).toBe(false);
  });

  it('fetchHistoryWindow grows the window by what arrived and gives up on a moving history', async () => {
    const all = Array.from({ length: 50 }, (_, index) => ({ id: `m${index}` }));
    const page = (limit) => ({ messages: all.slice(-limit), total: all.length });
    const result = await fetchHistoryWindow(async (limit) => page(limit), 40, 45, 20);
    expect(result.messages).toHaveLength(45);
    expect(result.hasMore).toBe(true);
    let total = 100;
    const moving = async (limit) => { total += 100; return { messages: Array(Math.min(limit, total)).fill({}), total }; };
    await expect(fetchHistoryWindow(moving, 20, 0, 20)).rejects.toThrow('Message history changed during refresh; keeping the loaded window');
  });
});

describe('findSchedulerRunMessage', () => {
  const trigger = { id: 'trig', role: 'assistant', content: '🕐 **定时任务触发：Daily**', createdAt: 1000, metadata: {} };
  const answer = { id: 'ans', role: 'assistant', content: 'Report ready. More text', createdAt: 3000, metadata: {} };
  const run = { id: 'r1', taskId: 'k', taskName: 'Daily', startedAt: 900, completedAt: 4000, output: 'Report ready.' };
  it.each([
    ['a known message id', [trigger], { ...run, messageId: 'trig' }, 'trig'],
    ['an unknown message id', [trigger], { ...run, messageId: 'zzz' }, undefined],
    ['run metadata on a result', [trigger, { id: 'm', role: 'assistant', content: 'x', createdAt: 1, metadata: { schedulerRunId: 'r1', kind: 'scheduler_run_result' } }], run, 'm'],
    ['the trigger text and the output', [trigger, answer], run, 'ans'],
    ['the trigger alone when no answer matches', [trigger, { ...answer, content: 'other' }], run, 'trig'],
    ['nothing without a start time', [trigger, answer], { ...run, startedAt: undefined }, undefined],
  ])('%s', (_, messages, query, expected) => expect(findSchedulerRunMessage(messages, query)).toBe(expected));
});

describe('page helpers and icons', () => {
  it('helpers', () => {
    expect(escapeHtml('<a href="x">&</a>')).toBe('&lt;a href=&quot;x&quot;&gt;&amp;&lt;/a&gt;');
    expect([formatFileSize(1023), formatFileSize(1536), formatFileSize(3 * 1024 * 1024)]).toEqual(['1023 B', '1.5 KB', '3.0 MB']);
    expect([getFileExtension('A.Tar.GZ'), getFileExtension('README')]).toEqual(['.gz', '']);
    expect([getFileIconLabel('.png'), getFileIconLabel('abcde'), getFileIconLabel('rs')]).toEqual(['IMG', 'FILE', 'RS']);
    expect([normalizePathSeparators('C:/a/b'), normalizePathSeparators('\\\\srv\\x')]).toEqual(['C:\\a\\b', '//srv/x']);
  });

  it.each([
    ['', 24, 'robot.svg', '24px'],
    ['🤖', undefined, 'robot.svg', '24px'],
    ['tabler:folder', 300, 'folder.svg', '128px'],
    ['tabler:bolt', 2, 'bolt.svg', '8px'],
    ['tabler:bolt', null, 'bolt.svg', '24px'],
    ['tabler:bolt', '', 'bolt.svg', '24px'],
    ['tabler:bolt', 'large', 'bolt.svg', '24px'],
    ['tabler:bolt', '32', 'bolt.svg', '32px'],
  ])('renderAgentIcon(%s, %s)', (icon, size, file, px) => {
    const html = renderAgentIcon(icon, size);
    expect(html).toContain(`/agent-icons/tabler/${file}`);
    expect(html).toContain(`--agent-icon-size: ${px}`);
  });

  it('draws unknown ids as text and data URLs as round images', () => {
    expect(renderAgentIcon('tabler:<x>')).toBe('tabler:&lt;x&gt;');
    expect(normalizeAgentIcon('  ')).toBe('tabler:robot');
    const root = mount(renderAgentIcon('data:image/png;base64,iVBORw0K'));
    expect(root.querySelector('img').style.borderRadius).toBe('50%');
  });
});

describe('MessageList history loads', () => {
  async function setup(client) {
    const { MessageList } = await import('../src/chat/message-list.js');
    const { ActivityTimelineView } = await import('../src/chat/activity-timeline.js');
    const { ProgressCards } = await import('../src/chat/progress-card.js');
    document.body.innerHTML = '<div id="messages"></div>';
    const container = document.getElementById('messages');
    const timeline = new ActivityTimelineView(container, { requestFrame: () => 0, cancelFrame: () => {} });
    const progress = new ProgressCards(container);
    const state = { currentSession: null, selectionGeneration: 0, runningSessions: new Set(), nextGeneration() { this.selectionGeneration += 1; return this.selectionGeneration; } };
    const list = new MessageList(container, { client, timeline, progress, state, call: async () => null });
    mountedLists.push(list);
    return { container, list };
  }
  const message = (id, content) => ({ id, role: 'user', content, createdAt: 1, metadata: {} });

  it('empties the list and shows the failure hint when the new conversation cannot load', async () => {
    const client = {
      getMessages: async (sessionId) => {
        if (sessionId === 'b') throw new Error('offline');
        return { messages: [message('a1', 'from A')], total: 1, hasMore: false };
      },
      getLogs: async () => [],
      getAgentEvents: async () => [],
    };
    const { list, container } = await setup(client);
    await list.selectSession('a');
    expect(container.textContent).toContain('from A');
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    await list.selectSession('b');
    errors.mockRestore();
    expect(container.textContent).not.toContain('from A');
    expect(container.querySelector('.history-load-failed')).not.toBeNull();
  });

  it.each([
    ['an empty conversation opened through its agent names the agent', [], { agentName: '<Writer>' }, 'Chatting with <Writer>', '<Writer>'],
    ['an empty conversation opened otherwise shows the welcome', [], {}, null, null],
    ['a conversation with messages shows them', [message('m1', 'hello')], { agentName: 'Writer' }, 'hello', null],
  ])('%s', async (_, messages, options, text, bold) => {
    const client = { getMessages: async () => ({ messages, total: messages.length, hasMore: false }), getLogs: async () => [], getAgentEvents: async () => [] };
    const { list, container } = await setup(client);
    await list.selectSession('s', options);
    if (text === null) expect(container.querySelector('.welcome-message')).not.toBeNull();
    else expect(container.textContent).toContain(text);
    expect(container.querySelector('.agent-chatting-with strong')?.textContent ?? null).toBe(bold);
  });

  it('the agent note follows the language', async () => {
    const { setLocale } = await import('../src/i18n/index.js');
    const client = { getMessages: async () => ({ messages: [], total: 0, hasMore: false }), getLogs: async () => [], getAgentEvents: async () => [] };
    const { list, container } = await setup(client);
    await list.selectSession('s', { agentName: 'Writer' });
    setLocale('zh');
    expect(container.textContent).toBe('正在与 Writer 对话');
    setLocale('en');
    expect(container.textContent).toBe('Chatting with Writer');
  });

  it('drops a load whose selection moved on before it arrived', async () => {
    let release;
    const slow = new Promise((resolve) => { release = resolve; });
    const client = {
      getMessages: async (sessionId) => (sessionId === 'a' ? slow : { messages: [message('b1', 'from B')], total: 1, hasMore: false }),
      getLogs: async () => [],
      getAgentEvents: async () => [],
    };
    const { list, container } = await setup(client);
    const first = list.selectSession('a');
    await list.selectSession('b');
    release({ messages: [message('a1', 'from A')], total: 1, hasMore: false });
    await first;
    expect(container.textContent).toContain('from B');
    expect(container.textContent).not.toContain('from A');
  });

  describe('refresh of the open conversation', () => {
    const turnEvent = (turnId, seq, type, extra = {}) => ({ version: 1, eventId: `${turnId}-${seq}`, sessionId: 's', turnId, seq, timestamp: seq, type, ...extra });
    const turnEvents = (turnId, at) => [
      turnEvent(turnId, at, 'turn.started'),
      turnEvent(turnId, at + 1, 'item.started', { item: { id: `${turnId}-ls`, kind: 'action', status: 'running', title: 'Run ls' } }),
      turnEvent(turnId, at + 2, 'item.completed', { item: { id: `${turnId}-ls`, kind: 'action', status: 'completed', title: 'Run ls' } }),
      turnEvent(turnId, at + 3, 'turn.completed'),
    ];
    const turn = (n, answer = `answer ${n}`) => [
      { id: `u${n}`, role: 'user', content: `question ${n}`, createdAt: n * 10, metadata: { turnId: `t${n}` } },
      { id: `a${n}`, role: 'assistant', content: answer, createdAt: n * 10 + 5, metadata: { turnId: `t${n}` } },
    ];
    // A conversation whose stored history the test rewrites between refreshes.
    async function conversation(history) {
      const client = {
        // Unpaged, the whole history comes as a list.
        getMessages: async (sessionId, limit) => (limit === undefined ? history.messages
          : { messages: history.messages, total: history.messages.length, hasMore: false }),
        getLogs: async () => history.logs ?? [],
        getAgentEvents: async () => history.events ?? [],
      };
      const mounted = await setup(client);
      await mounted.list.selectSession('s');
      return mounted;
    }
    const shape = (container) => [...container.children].map((node) => node.dataset.messageId ?? node.dataset.turnId ?? node.className);

    it('keeps every node of earlier turns, with their sections, and adds the new turn', async () => {
      const history = { messages: [...turn(1), ...turn(2)], events: [...turnEvents('t1', 1), ...turnEvents('t2', 10)] };
      const { list, container } = await conversation(history);
      const before = [...container.children];
      expect(shape(container)).toEqual(['u1', 't1', 'a1', 'u2', 't2', 'a2']);
      history.messages = [...history.messages, ...turn(3)];
      history.events = [...history.events, ...turnEvents('t3', 20)];
      await list.refreshSession('s');
      expect(shape(container)).toEqual(['u1', 't1', 'a1', 'u2', 't2', 'a2', 'u3', 't3', 'a3']);
      before.forEach((node, index) => expect(container.children[index]).toBe(node));
      // The kept section still answers its own header, once.
      const section = container.querySelector('.agent-activity[data-turn-id="t1"]');
      const collapsed = section.classList.contains('collapsed');
      section.querySelector('.agent-activity-header').click();
      expect(container.querySelector('.agent-activity[data-turn-id="t1"]').classList.contains('collapsed')).toBe(!collapsed);
    });

    it('replaces only the message that changed and binds each tool card once', async () => {
      const logs = [{ tool: 'exec', args: { command: 'ls' }, timestamp: 17, resultSummary: 'ok' }];
      const history = { messages: [...turn(1), ...turn(2)], logs };
      const { list, container } = await conversation(history);
      const before = [...container.children];
      expect(shape(container)).toEqual(['u1', 'a1', 'progress-card collapsed historical', 'u2', 'a2']);
      history.messages = [...turn(1, 'answer 1, edited'), ...turn(2)];
      await list.refreshSession('s');
      const after = [...container.children];
      expect(shape(container)).toEqual(['u1', 'a1', 'progress-card collapsed historical', 'u2', 'a2']);
      expect(after.map((node, index) => node === before[index])).toEqual([true, false, true, true, true]);
      expect(after[1].textContent).toContain('answer 1, edited');
      const card = after[2];
      card.querySelector('.progress-card-header').click();
      expect(card.classList.contains('collapsed')).toBe(false);
    });

    it('shows the welcome view for an empty conversation and the history once it has one', async () => {
      const history = { messages: [] };
      const { list, container } = await conversation(history);
      await list.refreshSession('s');
      expect(shape(container)).toEqual(['welcome-message']);
      history.messages = turn(1);
      await list.refreshSession('s');
      expect(shape(container)).toEqual(['u1', 'a1']);
      history.messages = [];
      await list.refreshSession('s');
      expect(shape(container)).toEqual(['welcome-message']);
    });
  });
});
