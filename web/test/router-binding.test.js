// Channel binding and routed messages: the binding results and what they reopen, the binding
// code's minutes, the app user id, which routed attachments get a thumbnail and how the file
// is checked before it is read, and the WeChat page's small rules.
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { setLocale, t } from '../src/i18n/index.js';
import {
  bindCodeMinutes, bindResultEffect, generateAppUserId, parseAllowList, readThumbnail, wantsThumbnail, weixinAccountLabel,
} from '../src/router/model.js';
import { REOPEN_DELAY_MS, Routing } from '../src/router/routing.js';
import { createMainArea } from '../src/main/main-area.js';

beforeAll(() => setLocale('en'));

describe('binding results', () => {
  it.each([
    [{ action: 'connect_status', bound: true }, { bound: true, popup: 'success', bindArea: 'hide' }],
    [{ action: 'connect_status', bound: false }, { bound: false, popup: 'initial', bindArea: 'show' }],
    [{ status: 'matched' }, { bound: true, text: ['router.bind_success'], reopenAfter: true }],
    [{ status: 'already_bound' }, { bound: true, text: ['router.already_bound'], reopenAfter: true }],
    [{ status: 'pending' }, { bound: undefined, text: ['router.waiting_pair'], reopenAfter: false }],
    [{ status: 'invalid_code', message: 'Unknown code' }, { bound: undefined, raw: 'X Unknown code', reopenAfter: false }],
    [{ status: 'invalid_code' }, { bound: undefined, text: ['router.bind_error'] }],
  ])('%j', (payload, expected) => {
    expect(bindResultEffect(payload)).toMatchObject(expected);
  });
});

describe('routing in the page', () => {
  let state;
  let routing;
  beforeEach(() => {
    vi.useFakeTimers();
    document.body.innerHTML = '<div id="router-bind-area" class="hidden"></div><div id="input-area"></div>';
    state = { routerActive: false, currentSession: 'other', selectionGeneration: 0, nextGeneration() { this.selectionGeneration += 1; return this.selectionGeneration; } };
    routing = new Routing({
      client: { routerPlatformsList: vi.fn(async () => ({ success: true, platforms: [] })), routerConfigGet: vi.fn(async () => ({ bound: true })), getMessages: vi.fn(async () => []), getLogs: vi.fn(async () => []) },
      state,
      mainArea: createMainArea(),
      messages: { showRouterWaiting: vi.fn(), appendMessage: vi.fn(), renderSessionHistory: vi.fn() },
      call: vi.fn(),
    });
    routing.mountBindArea();
  });
  afterEach(() => vi.useRealTimers());

  it('a match reopens the router conversation after 1.5 s only while it is open', async () => {
    const reopen = vi.spyOn(routing, 'openRouterConversation').mockResolvedValue();
    routing.onBindResult({ status: 'matched' });
    expect(document.getElementById('router-bind-status').textContent).toBe(t('router.bind_success'));
    vi.advanceTimersByTime(REOPEN_DELAY_MS);
    expect(reopen).not.toHaveBeenCalled();
    state.routerActive = true;
    routing.onBindResult({ status: 'matched' });
    vi.advanceTimersByTime(REOPEN_DELAY_MS - 1);
    expect(reopen).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(reopen).toHaveBeenCalledTimes(1);
    expect(routing.bound).toBe(true);
  });

  it('a routed message while another conversation is open changes nothing on screen', async () => {
    await routing.onUserMessage({ sessionId: 'router-1', content: 'hello', attachments: [] });
    expect(routing.sessionId).toBe('router-1');
    expect(state.currentSession).toBe('other');
    expect(routing.deps.messages.appendMessage).not.toHaveBeenCalled();
  });

  it('a routed image attachment is shown with the thumbnail read after the stat', async () => {
    state.routerActive = true;
    const call = routing.call;
    call.mockImplementation(async (command) => (command === 'file_stat' ? { is_file: true, size: 2048 } : { content: 'data:image/png;base64,AAAA', is_binary: true }));
    await routing.onUserMessage({ sessionId: 'router-1', content: 'look', timestamp: 5, attachments: [{ name: 'a.PNG', ext: '.PNG', size: 2048, path: '/tmp/a.PNG' }] });
    expect(call.mock.calls.map(([command]) => command)).toEqual(['file_stat', 'file_read']);
    const message = routing.deps.messages.appendMessage.mock.calls[0][0];
    expect(message).toMatchObject({ role: 'user', content: 'look', createdAt: 5, attachments: [{ name: 'a.PNG', thumbnailUrl: 'data:image/png;base64,AAAA' }] });
    expect(message.id).toMatch(/^router-/);
  });
});

describe('binding codes and the app user id', () => {
  it.each([[30, 1], [90, 2], [undefined, 5], [10, 1]])('expiresIn %s reads %i minutes', (seconds, minutes) => {
    expect(bindCodeMinutes(seconds)).toBe(minutes);
  });

  it('makes "keu_" and 12 characters of a-z0-9, drawing past bytes that would skew the choice', () => {
    const id = generateAppUserId();
    expect(id).toMatch(/^keu_[a-z0-9]{12}$/);
    let round = 0;
    const fixed = generateAppUserId((bytes) => bytes.fill(round++ === 0 ? 252 : 1));
    expect(fixed).toBe('keu_bbbbbbbbbbbb');
  });
});

describe('routed attachments', () => {
  const MiB = 1024 * 1024;
  it.each([
    [{ name: 'a.PNG', ext: '.PNG', size: 2 * MiB, path: '/p/a.PNG' }, true],
    [{ name: 'a.PNG', ext: '.PNG', size: 30 * MiB, path: '/p/a.PNG' }, false],
    [{ name: 'a.bin', ext: '.bin', content_type: 'image', path: '/p/a.bin' }, true],
    [{ name: 'a.txt', ext: '.txt', size: 10, path: '/p/a.txt' }, false],
    [{ name: 'a.png', ext: '.png', size: 10 }, false],
  ])('%j -> %s', (attachment, expected) => {
    expect(wantsThumbnail(attachment)).toBe(expected);
  });

  it('reads nothing unless the stat shows a regular file of at most 20 MiB', async () => {
    for (const stat of [{ is_file: false, size: 1 }, { is_file: true, size: 20 * MiB + 1 }, { is_file: true }, null]) {
      const call = vi.fn(async () => stat);
      expect(await readThumbnail('/p/a.png', call)).toBeNull();
      expect(call.mock.calls.map(([command]) => command)).toEqual(['file_stat']);
    }
    const call = vi.fn(async (command) => (command === 'file_stat' ? { is_file: true, size: 20 * MiB } : { dataUrl: 'data:text/html,<b>x</b>', content: 'data:image/gif;base64,R0', is_binary: true }));
    expect(await readThumbnail('/p/a.gif', call)).toBe('data:image/gif;base64,R0');
  });
});

describe('WeChat page rules', () => {
  it('labels an account with its first 12 characters', () => {
    expect(weixinAccountLabel('wxid_1234567890abcdef')).toBe('Account: wxid_1234567...');
  });

  it('sends only trimmed, non-empty allow-list ids', () => {
    expect(parseAllowList('  alice \n\n bob\n   \ncarol')).toEqual(['alice', 'bob', 'carol']);
  });
});
