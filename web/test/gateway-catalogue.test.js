import { afterEach, describe, expect, it } from 'vitest';
import { FakeGatewaySocket, connectNative, makeClient, settle, track } from './support/gateway-fixture.js';
import { setLocale } from '../src/i18n/index.js';

afterEach(() => {
  FakeGatewaySocket.instances.length = 0;
});

const validEvent = { version: 1, eventId: 'e1' };
const environment = { isAgentEvent: (event) => event?.version === 1 };

async function connectedClient() {
  const setup = makeClient({ environment });
  const socket = await connectNative(setup);
  return { ...setup, socket };
}

// Ids of generated submissions are the fixture's counter: ids 1.. are used by the
// operation itself, before the request id.
const S = 's1';
const n = 120_000;

// [operation, arguments, type, payload (undefined: none), reply payload, result, time-out]
const requests = [
  ['chat', ['hi', S, [], {}], 'chat', { input: 'hi', sessionId: S }, { output: 'yo' }, 'yo', 0],
  ['chat', ['hi', S], 'chat', { input: 'hi', sessionId: S }, {}, '', 0],
  ['stopTask', [S, 't', 'r', 'sub'], 'chat.stop', { sessionId: S, turnId: 't', runId: 'r', submissionId: 'sub' }, { matched: true }, { matched: true }, 10_000],
  ['getChatRuntime', [S], 'chat.runtime.get', { sessionId: S }, { runtime: { sessionId: S, activeTurn: null, queue: [] } }, { sessionId: S, activeTurn: null, queue: [] }, n],
  ['getChatRuntime', [S], 'chat.runtime.get', { sessionId: S }, { sessionId: S, activeTurn: null, queue: [] }, { sessionId: S, activeTurn: null, queue: [] }, n],
  ['updateQueueItem', [S, 'q', 'new'], 'chat.queue.update', { sessionId: S, queueItemId: 'q', input: 'new' }, {}, {}, n],
  ['reorderQueue', [S, ['b', 'a']], 'chat.queue.reorder', { sessionId: S, orderedIds: ['b', 'a'] }, {}, {}, n],
  ['deleteQueueItem', [S, 'q'], 'chat.queue.delete', { sessionId: S, queueItemId: 'q' }, {}, {}, n],
  ['sendQueueItemNow', [S, 'q'], 'chat.queue.send-now', { sessionId: S, queueItemId: 'q' }, { ok: true, disposition: 'started' }, { ok: true, disposition: 'started' }, n],
  ['resumeQueue', [S], 'chat.queue.resume', { sessionId: S }, {}, {}, n],
  ['clearQueue', [S], 'chat.queue.clear', { sessionId: S }, {}, {}, n],
  ['getWorkState', [S], 'work.state.get', { sessionId: S }, { mode: 'normal' }, { mode: 'normal' }, n],
  ['setWorkMode', [S, 'plan'], 'work.mode.set', { sessionId: S, mode: 'plan' }, { mode: 'plan' }, { mode: 'plan' }, n],
  ['resolveUserInput', [S, 'rq', { a: 1 }, 'sub'], 'user.input.resolve', { sessionId: S, requestId: 'rq', answers: { a: 1 }, submissionId: 'sub' }, { state: {} }, { state: {} }, n],
  ['cancelUserInput', [S, 'rq'], 'user.input.cancel', { sessionId: S, requestId: 'rq' }, { state: {} }, { state: {} }, n],
  ['resolvePlanInput', [S, 'p', 'rq', { a: 1 }], 'plan.input.resolve', { sessionId: S, planId: 'p', requestId: 'rq', answers: { a: 1 }, submissionId: 'id-1' }, { state: {} }, { state: {} }, n],
  ['revisePlan', [S, 'p', 'shorter', 'sub'], 'plan.revise', { sessionId: S, planId: 'p', instruction: 'shorter', submissionId: 'sub' }, { state: {} }, { state: {} }, n],
  ['approvePlan', [S, 'p', 2], 'plan.approve', { sessionId: S, planId: 'p', revision: 2, submissionId: 'id-1' }, { state: {} }, { state: {} }, n],
  ['savePlan', [S, 'p'], 'plan.save', { sessionId: S, planId: 'p' }, { mode: 'normal' }, { mode: 'normal' }, n],
  ['cancelPlan', [S, 'p'], 'plan.cancel', { sessionId: S, planId: 'p' }, { mode: 'normal' }, { mode: 'normal' }, n],
  ['pauseGoal', [S, 'g'], 'goal.pause', { sessionId: S, goalId: 'g' }, {}, {}, n],
  ['dismissGoal', [S, 'g'], 'goal.dismiss', { sessionId: S, goalId: 'g' }, {}, {}, n],
  ['suspendGoal', [S, 'g'], 'goal.suspend', { sessionId: S, goalId: 'g' }, {}, {}, n],
  ['resumeGoal', [S, 'g'], 'goal.resume', { sessionId: S, goalId: 'g', submissionId: 'id-1' }, {}, {}, n],
  ['cancelGoal', [S, 'g', 'sub'], 'goal.cancel', { sessionId: S, goalId: 'g', submissionId: 'sub' }, {}, {}, n],

  ['getSessions', [], 'sessions.list', undefined, { sessions: [1] }, [1], n],
  ['getSessions', ['a1'], 'sessions.list', { agentId: 'a1' }, { sessions: [1] }, [1], n],
  ['getMessages', [S], 'sessions.messages', { sessionId: S }, { messages: [1], total: 1 }, [1], n],
  ['getMessages', [S, 30], 'sessions.messages', { sessionId: S, limit: 30, offset: 0 }, { messages: [], total: 0, hasMore: false }, { messages: [], total: 0, hasMore: false }, n],
  ['getMessages', [S, 30, 60], 'sessions.messages', { sessionId: S, limit: 30, offset: 60 }, { messages: [] }, { messages: [] }, n],
  ['getLogs', [S], 'sessions.logs', { sessionId: S }, { logs: ['l'] }, ['l'], n],
  ['getAgentEvents', [S], 'sessions.events', { sessionId: S, limit: 500 }, { events: [validEvent, { version: 0 }, null] }, [validEvent], n],
  ['getAgentEvents', [S], 'sessions.events', { sessionId: S, limit: 500 }, {}, [], n],
  ['createSession', ['T', 'room', 'Cloud', 'a1', 'ask'], 'sessions.create', { title: 'T', cloudChatroomId: 'room', cloudAgentName: 'Cloud', agentId: 'a1', approvalMode: 'ask' }, { session: { id: S } }, { id: S }, n],
  ['setSessionApprovalMode', [S, 'auto'], 'sessions.approval-mode.update', { sessionId: S, approvalMode: 'auto' }, { approvalMode: 'auto' }, 'auto', n],
  ['updateSessionOwner', [S, 'a2'], 'sessions.owner.update', { sessionId: S, ownerId: 'a2' }, { session: { id: S } }, { id: S }, n],
  ['archiveSession', [S], 'sessions.archive', { sessionId: S }, { success: true }, { success: true }, n],
  ['deleteSession', [S], 'sessions.archive', { sessionId: S }, { success: true }, { success: true }, n],
  ['renameSession', [S, 'New'], 'sessions.rename', { sessionId: S, title: 'New' }, {}, {}, n],
  ['getArtifacts', [S], 'sessions.artifacts', { sessionId: S }, { artifacts: [1] }, [1], n],
  ['saveArtifact', [S, { path: '/a' }], 'sessions.artifacts.save', { sessionId: S, artifact: { path: '/a' } }, { artifact: { id: 'x' } }, { id: 'x' }, n],
  ['getAgents', [], 'agents.list', undefined, { agents: [1] }, [1], n],
  ['getAgents', [], 'agents.list', undefined, {}, [], n],
  ['createAgent', [{ name: 'A' }], 'agents.create', { name: 'A' }, { agent: { id: 'a' } }, { id: 'a' }, n],
  ['updateAgent', ['a', { name: 'B' }], 'agents.update', { agentId: 'a', updates: { name: 'B' } }, { agent: { id: 'a' } }, { id: 'a' }, n],
  ['updateProject', ['p', { workspace: '/w' }], 'agents.update', { agentId: 'p', updates: { workspace: '/w' } }, { agent: { id: 'p' } }, { id: 'p' }, n],
  ['archiveAgent', ['a'], 'agents.archive', { agentId: 'a' }, { success: true }, true, n],
  ['deleteAgent', ['a'], 'agents.archive', { agentId: 'a' }, { success: true }, true, n],
  ['switchAgent', ['a', S], 'agents.switch', { agentId: 'a', sessionId: S }, { ok: 1 }, { ok: 1 }, n],
  ['clearAgentHistory', ['a'], 'agents.history.clear', { agentId: 'a' }, { success: true }, true, n],

  ['getSchedulerTasks', [], 'scheduler.list', undefined, { tasks: [1] }, [1], n],
  ['createSchedulerTask', [{ name: 'T' }], 'scheduler.create', { name: 'T' }, { task: { id: 't' } }, { id: 't' }, n],
  ['updateSchedulerTask', ['t', { name: 'U' }], 'scheduler.update', { taskId: 't', patch: { name: 'U' } }, { task: { id: 't' } }, { id: 't' }, n],
  ['getSchedulerRuns', ['t'], 'scheduler.runs', { taskId: 't', limit: 50 }, { runs: [1] }, [1], n],
  ['resolveSchedulerRun', ['r'], 'scheduler.run.resolve', { runId: 'r' }, { run: { id: 'r' } }, { id: 'r' }, n],
  ['pauseSchedulerTask', ['t'], 'scheduler.pause', { taskId: 't' }, { success: true }, true, n],
  ['resumeSchedulerTask', ['t'], 'scheduler.resume', { taskId: 't' }, { success: true }, true, n],
  ['deleteSchedulerTask', ['t'], 'scheduler.delete', { taskId: 't' }, { success: true }, true, n],
  ['triggerSchedulerTask', ['t'], 'scheduler.trigger', { taskId: 't' }, { runId: 'r' }, { runId: 'r' }, n],

  ['memoryStats', [], 'memory.stats', undefined, { total: 1 }, { total: 1 }, n],
  ['memoryList', [], 'memory.list', { page: 1, pageSize: 20 }, { items: [] }, { items: [] }, n],
  ['memoryList', [3, 50], 'memory.list', { page: 3, pageSize: 50 }, { items: [] }, { items: [] }, n],
  ['memorySearch', ['cats'], 'memory.search', { query: 'cats', limit: 10 }, { items: [] }, { items: [] }, n],
  ['memoryDelete', ['m'], 'memory.delete', { id: 'm' }, { success: true }, true, n],
  ['memoryClear', [], 'memory.clear', undefined, { success: true }, true, n],
  ['distillationStats', [], 'distillation.stats', undefined, { a: 1 }, { a: 1 }, n],
  ['distillationGraph', [], 'distillation.graph', undefined, { a: 1 }, { a: 1 }, n],
  ['distillationUpdateConfig', [{ enabled: true }], 'distillation.config.update', { enabled: true }, { a: 1 }, { a: 1 }, n],
  ['distillationTrigger', [], 'distillation.trigger', undefined, { a: 1 }, { a: 1 }, n],
  ['distillationCards', ['micro'], 'distillation.cards', { layer: 'micro', limit: 100, offset: 0 }, { cards: [] }, { cards: [] }, n],
  ['distillationDeleteCard', ['c'], 'distillation.card.delete', { cardId: 'c' }, { ok: 1 }, { ok: 1 }, n],

  ['getSettings', [], 'settings.get', undefined, { outputPath: '/o' }, { outputPath: '/o' }, n],
  ['updateSettings', [{ outputPath: '/p' }], 'settings.update', { outputPath: '/p' }, { ok: 1 }, { ok: 1 }, n],
  ['getServerConfig', [], 'config.get', undefined, { a: 1 }, { a: 1 }, n],
  ['updateServerConfig', [{ a: 2 }], 'config.update', { a: 2 }, { a: 2 }, { a: 2 }, n],
  ['setupComplete', [{ provider: 'x' }], 'setup.complete', { provider: 'x' }, { message: 'ok' }, { success: true, message: 'ok' }, n],
  ['setLlmSource', ['managed'], 'config.set-llm-source', { source: 'managed' }, { ok: 1 }, { ok: 1 }, n],
  ['getLlmSource', [], 'config.get-llm-source', undefined, { source: 'local' }, { source: 'local' }, n],

  ['getEvolutionStats', [], 'evolution.stats', undefined, { a: 1 }, { a: 1 }, n],
  ['getInstalledSkills', [], 'evolution.skills.list', undefined, { a: 1 }, { a: 1 }, n],
  ['uninstallSkill', ['slug'], 'evolution.skills.uninstall', { slug: 'slug' }, { a: 1 }, { a: 1 }, n],
  ['getCustomTools', [], 'evolution.tools.list', undefined, { a: 1 }, { a: 1 }, n],
  ['deleteCustomTool', ['tool'], 'evolution.tools.delete', { name: 'tool' }, { a: 1 }, { a: 1 }, n],
  ['acceptForgeSuggestion', [{ id: 'f' }], 'evolution.forge.accept', { id: 'f' }, { a: 1 }, { a: 1 }, n],
  ['dismissForgeSuggestion', [], 'evolution.forge.dismiss', undefined, { a: 1 }, { a: 1 }, n],
  ['getForgedSkills', [], 'evolution.forged.list', undefined, { a: 1 }, { a: 1 }, n],
  ['toggleForgedSkill', ['f', false], 'evolution.forged.toggle', { id: 'f', enabled: false }, { a: 1 }, { a: 1 }, n],
  ['deleteForgedSkill', ['f'], 'evolution.forged.delete', { id: 'f' }, { a: 1 }, { a: 1 }, n],
  ['listHubPlugins', [], 'plugin.hub.list', { refresh: false, waitRemote: true }, { plugins: [] }, { plugins: [] }, 30_000],
  ['installHubPlugin', ['p'], 'plugin.hub.install', { id: 'p' }, { a: 1 }, { a: 1 }, 180_000],
  ['uninstallHubPlugin', ['p'], 'plugin.hub.uninstall', { id: 'p' }, { a: 1 }, { a: 1 }, n],
  ['configureHubPluginMcp', ['p', 'Name', { env: { K: 'v' } }], 'plugin.hub.mcp.configure', { env: { K: 'v' }, id: 'p', name: 'Name' }, { a: 1 }, { a: 1 }, 360_000],
  ['connectHubPluginMcp', ['p'], 'plugin.hub.mcp.connect', { id: 'p' }, { a: 1 }, { a: 1 }, 360_000],
  ['listCodingAgentDrivers', [], 'tool.call', { tool: 'coding_agent', args: { driver: 'agy', action: 'list_drivers' } }, { data: { drivers: [1] } }, [1], n],
  ['listCodingAgentDrivers', [], 'tool.call', { tool: 'coding_agent', args: { driver: 'agy', action: 'list_drivers' } }, {}, [], n],
  ['resetCodingAgentSession', ['codex'], 'tool.call', { tool: 'coding_agent', args: { driver: 'codex', action: 'reset', corvane_session: 'default' } }, {}, undefined, n],

  ['kestrineLogin', ['u', 'p'], 'kestrine.login', { username: 'u', password: 'p' }, { ok: 1 }, { ok: 1 }, n],
  ['kestrineLogout', [], 'kestrine.logout', undefined, { ok: 1 }, undefined, n],
  ['kestrineStatus', [], 'kestrine.status', undefined, { loggedIn: false }, { loggedIn: false }, n],
  ['kestrineAgents', [], 'kestrine.agents', undefined, {}, [], n],
  ['kestrineAgentInfo', ['app'], 'kestrine.agent-info', { appId: 'app' }, { agent: { id: 'x' } }, { id: 'x' }, n],
  ['kestrineChatHistory', ['room'], 'kestrine.chat-history', { chatroomId: 'room' }, { messages: [1] }, [1], n],
  ['kestrineChatHistory', ['room', 2, 20], 'kestrine.chat-history', { chatroomId: 'room', page: 2, pageSize: 20 }, {}, [], n],
  ['routerConfigGet', [], 'router.config.get', undefined, { a: 1 }, { a: 1 }, n],
  ['routerConfigUpdate', [{ a: 2 }], 'router.config.update', { a: 2 }, { a: 1 }, { a: 1 }, n],
  ['routerSend', [{ text: 'x' }], 'router.send', { text: 'x' }, { a: 1 }, { a: 1 }, n],
  ['routerTest', [{ a: 2 }], 'router.test', { a: 2 }, { a: 1 }, { a: 1 }, n],
  ['listRouterAssignments', [], 'router.assignments.list', undefined, { cards: [1] }, [1], n],
  ['assignRouterConversation', ['m', 't', 'project'], 'router.assignment.assign', { mappingId: 'm', targetId: 't', targetKind: 'project' }, { sessionId: S }, { sessionId: S }, 30_000],
  ['routerBind', ['code'], 'router.bind', { code: 'code' }, { a: 1 }, { a: 1 }, n],
  ['routerPlatformsList', [], 'router.platforms.list', {}, { platforms: [] }, { platforms: [] }, 25_000],
  ['routerPlatformBindCode', ['wx'], 'router.platform.bind_code', { platformId: 'wx' }, { code: 'c' }, { code: 'c' }, 25_000],
  ['routerQRBind', [], 'router.qr-bind', undefined, { a: 1 }, { a: 1 }, n],
  ['weixinConfigGet', [], 'weixin.config.get', undefined, { a: 1 }, { a: 1 }, n],
  ['weixinConfigUpdate', [{ a: 2 }], 'weixin.config.update', { a: 2 }, { a: 1 }, { a: 1 }, n],
  ['weixinStatus', [], 'weixin.status', undefined, { connected: false }, { connected: false }, n],
  ['weixinQRLogin', [], 'weixin.qr-login', undefined, { a: 1 }, { a: 1 }, n],
  ['weixinDisconnect', [], 'weixin.disconnect', undefined, { a: 1 }, { a: 1 }, n],
  ['weixinTest', [], 'weixin.test', undefined, { a: 1 }, { a: 1 }, n],
  ['launchBrowser', [], 'browser.launch', undefined, { ok: 1 }, { ok: 1 }, n],
];

describe('catalogue requests', () => {
  it.each(requests.map((row, index) => [`${row[0]} #${index}`, ...row]))(
    '%s sends its frame and unwraps its reply',
    async (_, operation, args, type, payload, reply, result, timeout) => {
      const { client, socket, clock } = await connectedClient();
      const outcome = track(client[operation](...args));
      await settle();
      const frame = socket.sent.at(-1);
      const expected = { type, id: expect.any(String) };
      if (payload !== undefined) expected.payload = payload;
      expect(frame).toEqual(expected);
      expect(clock.pendingDelays()).toEqual(timeout > 0 ? [timeout] : []);
      socket.receive({ type: `${type}.result`, id: frame.id, payload: reply });
      await settle();
      expect(outcome).toEqual({ settled: true, value: result });
    },
  );
});

// [operation, arguments, frame]
const oneWay = [
  ['respondEvolutionConfirm', ['rq', true], { type: 'evolution.confirm.response', payload: { requestId: 'rq', approved: true } }],
  ['subscribeDebugLog', [], { type: 'debug.subscribe' }],
  ['unsubscribeDebugLog', [], { type: 'debug.unsubscribe' }],
];

describe('one-way frames', () => {
  it.each(oneWay)('%s sends %j', async (operation, args, frame) => {
    const { client, socket } = await connectedClient();
    client[operation](...args);
    await settle();
    expect(socket.sent).toEqual([frame]);
  });
});

// [subscription, pushed frame, what the handler gets (one call's arguments), or null for no call]
const pushes = [
  ['onSessionUpdated', { type: 'session.updated', payload: { sessionId: S } }, [S]],
  ['onSessionTitleUpdated', { type: 'session.title.updated', payload: { sessionId: S, title: 'T' } }, [S, 'T']],
  ['onSessionTitleUpdated', { type: 'session.title.updated', payload: { sessionId: S, title: '' } }, null],
  ['onSessionTitleUpdated', { type: 'session.title.updated', payload: { title: 'T' } }, null],
  ['onCollaborationResult', { type: 'collaboration_result', agentId: 'a', status: 'done' }, [{ type: 'collaboration_result', agentId: 'a', status: 'done' }]],
  ['onSchedulerEvent', { type: 'scheduler.event', payload: { type: 'run_start', taskId: 't' } }, [{ type: 'run_start', taskId: 't' }]],
  ['onRebuildProgress', { type: 'config.rebuildProgress', payload: { progress: 40 } }, [40]],
  ['onManagedLlmConfig', { type: 'managed-llm-config', payload: { available: true } }, [{ available: true }]],
  ['onAuthExpired', { type: 'corvane.auth-expired', payload: { message: 'Corvane access token 已失效，请重新登录' } }, ['Corvane access token expired, please sign in again']],
  ['onAuthExpired', { type: 'corvane.auth-expired', payload: { message: 'Session over' } }, ['Session over']],
  ['onAuthExpired', { type: 'corvane.auth-expired' }, ['Corvane access token expired, please sign in again']],
  ['onEvolutionConfirm', { type: 'evolution.confirm', payload: { requestId: 'rq' } }, [{ requestId: 'rq' }]],
  ['onForgeSuggestion', { type: 'evolution.forge.suggest', payload: { id: 'f' } }, [{ id: 'f' }]],
  ['onForgeSuggestion', { type: 'evolution.forge.suggest' }, null],
  ['onForgeSaved', { type: 'evolution.forge.saved', payload: { id: 'f' } }, [{ id: 'f' }]],
  ['onForgeSaved', { type: 'evolution.forge.saved' }, null],
  ['onSkillsUpdated', { type: 'evolution.skills.updated', payload: {} }, [{}]],
  ['onRouterMessage', { type: 'router.user_message', payload: { sessionId: S, content: 'c' } }, [{ sessionId: S, content: 'c' }]],
  ['onRouterAssignmentsChanged', { type: 'router.assignments.changed', payload: {} }, [{}]],
  ['onRouterStatus', { type: 'router.status', payload: { connected: true, bound: false } }, [{ connected: true, bound: false }]],
  ['onRouterQRBindCode', { type: 'router.qr_bind_code', payload: { status: 'ok', qr_data: 'q' } }, [{ status: 'ok', qr_data: 'q' }]],
  ['onRouterQRBindSuccess', { type: 'router.qr_bind_success', payload: {} }, [{}]],
  ['onRouterBindResult', { type: 'router.bind_result', payload: { action: 'connect_status' } }, [{ action: 'connect_status' }]],
  ['onWeixinStatus', { type: 'weixin.status', payload: { connected: true } }, [{ connected: true }]],
  ['onWeixinQRCode', { type: 'weixin.qr_code', payload: { qrUrl: 'u' } }, [{ qrUrl: 'u' }]],
  ['onWeixinQRStatus', { type: 'weixin.qr_status', payload: { status: 'scanned' } }, [{ status: 'scanned' }]],
  ['onWeixinLoginSuccess', { type: 'weixin.login_success', payload: { accountId: 'acc' } }, [{ accountId: 'acc' }]],
  ['onWeixinMessage', { type: 'weixin.user_message', payload: { text: 'x' } }, [{ text: 'x' }]],
  ['onDebugLog', { type: 'debug.log', payload: { level: 'info', message: 'm' } }, [{ level: 'info', message: 'm' }]],
];

const withoutUnsubscribe = new Set(['onEvolutionConfirm', 'onForgeSuggestion', 'onForgeSaved']);

describe('subscriptions', () => {
  it.each(pushes.map((row, index) => [`${row[0]} #${index}`, ...row]))('%s', async (_, subscription, frame, expected) => {
    setLocale('en');
    const { client, socket } = await connectedClient();
    const calls = [];
    const unsubscribe = client[subscription]((...args) => calls.push(args));
    socket.receive({ type: 'unrelated.push', payload: {} });
    socket.receive(frame);
    expect(calls).toEqual(expected ? [expected] : []);
    if (withoutUnsubscribe.has(subscription)) {
      expect(unsubscribe).toBeUndefined();
      return;
    }
    unsubscribe();
    socket.receive(frame);
    expect(calls).toHaveLength(expected ? 1 : 0);
  });
});

describe('chat submission', () => {
  it('puts in only the keys that have a value, planRevision 0 included', async () => {
    const { client, socket } = await connectedClient();
    await client.submitChat('do it', S, [], {
      submissionId: 'sub-1', planRevision: 0, delivery: 'queue', mode: '', agentId: null, sessionReferences: [],
    });
    expect(socket.sent.at(-1)).toEqual({
      type: 'chat', id: 'sub-1',
      payload: { input: 'do it', sessionId: S, submissionId: 'sub-1', delivery: 'queue', planRevision: 0 },
    });
  });

  it('keeps non-empty attachments and references and makes an id when none is given', async () => {
    const { client, socket } = await connectedClient();
    const attachments = [{ name: 'a.png' }];
    const sessionReferences = [{ sessionId: 'other', title: 'Other' }];
    await client.submitChat('look', S, attachments, { sessionReferences });
    expect(socket.sent.at(-1)).toEqual({
      type: 'chat', id: expect.stringMatching(/^id-/), payload: { input: 'look', sessionId: S, attachments, sessionReferences },
    });
  });

  it('resends once over a new transport when the first send fails', async () => {
    const setup = makeClient({ environment });
    const socket = await connectNative(setup);
    socket.send = () => {
      throw new Error('socket gone');
    };
    const submitting = track(setup.client.submitChat('again', S, [], { submissionId: 'sub-2' }));
    await settle();
    const next = FakeGatewaySocket.last();
    expect(next).not.toBe(socket);
    next.open();
    next.receive({ type: 'welcome' });
    await settle();
    expect(submitting).toEqual({ settled: true, value: undefined });
    expect(next.sent).toEqual([{ type: 'chat', id: 'sub-2', payload: { input: 'again', sessionId: S, submissionId: 'sub-2' } }]);
  });
});

describe('stopping and set-up', () => {
  it('stopTask sends "chat.stop" at most twice, with one reconnect between', async () => {
    const setup = makeClient({ environment });
    const socket = await connectNative(setup);
    const stopping = track(setup.client.stopTask(S, 't', 'r', 'sub'));
    await setup.clock.advance(10_000);
    const next = FakeGatewaySocket.last();
    expect(next).not.toBe(socket);
    next.open();
    next.receive({ type: 'welcome' });
    await setup.clock.advance(10_000);
    expect(stopping.error.message).toBe('请求超时');
    const stops = [...socket.sent, ...next.sent].filter((frame) => frame.type === 'chat.stop');
    expect(stops).toHaveLength(2);
  });

  it('setupComplete clears the setup-required flag only when it succeeds', async () => {
    const setup = makeClient({ environment });
    const socket = await connectNative(setup, { setupRequired: true });
    const failing = track(setup.client.setupComplete({}));
    await settle();
    socket.receive({ type: 'setup.complete.error', id: socket.sent.at(-1).id, payload: { message: 'bad key' } });
    await settle();
    expect(failing.error.message).toBe('bad key');
    expect(setup.client.isSetupRequired()).toBe(true);
    const passing = setup.client.setupComplete({});
    await settle();
    socket.receive({ type: 'setup.complete.result', id: socket.sent.at(-1).id, payload: { message: '配置已保存并生效' } });
    await expect(passing).resolves.toEqual({ success: true, message: '配置已保存并生效' });
    expect(setup.client.isSetupRequired()).toBe(false);
  });
});
