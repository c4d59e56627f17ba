// The typed operations of the gateway's message catalogue, on top of the transport.
// Each sends one frame and returns the reply, or the one field of it that callers use.

import { GatewayConnection } from './connection.js';
import { errorText } from './errors.js';

const STOP_TIMEOUT_MS = 10_000;
const NO_TIMEOUT = 0;
const seconds = (count) => count * 1000;

// Keys of a chat submission taken from the caller's options when they hold a value.
const submissionOptionKeys = [
  'source', 'chatroomId', 'agentId', 'approvalMode', 'delivery', 'targetTurnId', 'targetRunId',
  'submissionId', 'fallback', 'mode', 'planId',
];

export class GatewayClient extends GatewayConnection {
  // ---- chat, runs and run controls

  async chat(input, sessionId, attachments, options = {}) {
    const reply = await this.request('chat', chatSubmission(input, sessionId, attachments, options), NO_TIMEOUT);
    return reply?.output ?? '';
  }

  async submitChat(input, sessionId, attachments, options = {}) {
    const frame = {
      type: 'chat',
      id: options.submissionId || this.env.randomUUID(),
      payload: chatSubmission(input, sessionId, attachments, options),
    };
    await this.ensureConnected();
    try {
      await this.sendAsync(frame);
    } catch (firstFailure) {
      this.env.logger.warn('[GatewayClient] Chat send failed, reconnecting:', errorText(firstFailure));
      await this.reconnectAfterTransportFailure();
      try {
        await this.sendAsync(frame);
      } catch (secondFailure) {
        throw new Error(errorText(secondFailure) || errorText(firstFailure) || 'Gateway request failed');
      }
    }
  }

  async stopTask(sessionId, turnId, runId, submissionId) {
    const payload = { sessionId, turnId, runId, submissionId };
    await this.ensureConnected();
    try {
      return await this.request('chat.stop', payload, STOP_TIMEOUT_MS);
    } catch (error) {
      this.env.logger.warn('[GatewayClient] Stop failed, reconnecting:', errorText(error));
      await this.reconnectAfterTransportFailure();
      return this.request('chat.stop', payload, STOP_TIMEOUT_MS);
    }
  }

  // The runtime comes either wrapped in `runtime` or as the reply itself.
  async getChatRuntime(sessionId) {
    const reply = await this.request('chat.runtime.get', { sessionId });
    return reply && Object.hasOwn(reply, 'runtime') ? reply.runtime : reply;
  }

  updateQueueItem(sessionId, queueItemId, input) {
    return this.request('chat.queue.update', { sessionId, queueItemId, input });
  }

  reorderQueue(sessionId, orderedIds) {
    return this.request('chat.queue.reorder', { sessionId, orderedIds });
  }

  deleteQueueItem(sessionId, queueItemId) {
    return this.request('chat.queue.delete', { sessionId, queueItemId });
  }

  sendQueueItemNow(sessionId, queueItemId) {
    return this.request('chat.queue.send-now', { sessionId, queueItemId });
  }

  resumeQueue(sessionId) {
    return this.request('chat.queue.resume', { sessionId });
  }

  clearQueue(sessionId) {
    return this.request('chat.queue.clear', { sessionId });
  }

  getWorkState(sessionId) {
    return this.request('work.state.get', { sessionId });
  }

  setWorkMode(sessionId, mode) {
    return this.request('work.mode.set', { sessionId, mode });
  }

  resolveUserInput(sessionId, requestId, answers, submissionId) {
    return this.request('user.input.resolve', { sessionId, requestId, answers, submissionId });
  }

  cancelUserInput(sessionId, requestId) {
    return this.request('user.input.cancel', { sessionId, requestId });
  }

  resolvePlanInput(sessionId, planId, requestId, answers, submissionId = this.env.randomUUID()) {
    return this.request('plan.input.resolve', { sessionId, planId, requestId, answers, submissionId });
  }

  revisePlan(sessionId, planId, instruction, submissionId = this.env.randomUUID()) {
    return this.request('plan.revise', { sessionId, planId, instruction, submissionId });
  }

  approvePlan(sessionId, planId, revision, submissionId = this.env.randomUUID()) {
    return this.request('plan.approve', { sessionId, planId, revision, submissionId });
  }

  savePlan(sessionId, planId) {
    return this.request('plan.save', { sessionId, planId });
  }

  cancelPlan(sessionId, planId) {
    return this.request('plan.cancel', { sessionId, planId });
  }

  pauseGoal(sessionId, goalId) {
    return this.request('goal.pause', { sessionId, goalId });
  }

  dismissGoal(sessionId, goalId) {
    return this.request('goal.dismiss', { sessionId, goalId });
  }

  suspendGoal(sessionId, goalId) {
    return this.request('goal.suspend', { sessionId, goalId });
  }

  resumeGoal(sessionId, goalId, submissionId = this.env.randomUUID()) {
    return this.request('goal.resume', { sessionId, goalId, submissionId });
  }

  cancelGoal(sessionId, goalId, submissionId = this.env.randomUUID()) {
    return this.request('goal.cancel', { sessionId, goalId, submissionId });
  }

  // ---- sessions and agents

  async getSessions(agentId) {
    const reply = await this.request('sessions.list', agentId ? { agentId } : undefined);
    return reply?.sessions;
  }

  async getMessages(sessionId, limit, offset) {
    if (limit === undefined || limit === null) {
      return (await this.request('sessions.messages', { sessionId }))?.messages;
    }
    return this.request('sessions.messages', { sessionId, limit, offset: offset ?? 0 });
  }

  async getLogs(sessionId) {
    return (await this.request('sessions.logs', { sessionId }))?.logs;
  }

  async getAgentEvents(sessionId, limit = 500) {
    const reply = await this.request('sessions.events', { sessionId, limit });
    return listOf(reply?.events).filter((event) => this.env.isAgentEvent(event));
  }

  async createSession(title, cloudChatroomId, cloudAgentName, agentId, approvalMode) {
    const payload = { title, cloudChatroomId, cloudAgentName, agentId, approvalMode };
    return (await this.request('sessions.create', payload))?.session;
  }

  async setSessionApprovalMode(sessionId, approvalMode) {
    return (await this.request('sessions.approval-mode.update', { sessionId, approvalMode }))?.approvalMode;
  }

  async updateSessionOwner(sessionId, ownerId) {
    return (await this.request('sessions.owner.update', { sessionId, ownerId }))?.session;
  }

  archiveSession(sessionId) {
    return this.request('sessions.archive', { sessionId });
  }

  deleteSession(sessionId) {
    return this.archiveSession(sessionId);
  }

  renameSession(sessionId, title) {
    return this.request('sessions.rename', { sessionId, title });
  }

  async getArtifacts(sessionId) {
    return (await this.request('sessions.artifacts', { sessionId }))?.artifacts;
  }

  async saveArtifact(sessionId, artifact) {
    return (await this.request('sessions.artifacts.save', { sessionId, artifact }))?.artifact;
  }

  async getAgents() {
    return listOf((await this.request('agents.list'))?.agents);
  }

  async createAgent(agent) {
    return (await this.request('agents.create', agent))?.agent;
  }

  async updateAgent(agentId, updates) {
    return (await this.request('agents.update', { agentId, updates }))?.agent;
  }

  updateProject(agentId, updates) {
    return this.updateAgent(agentId, updates);
  }

  async archiveAgent(agentId) {
    return (await this.request('agents.archive', { agentId }))?.success;
  }

  deleteAgent(agentId) {
    return this.archiveAgent(agentId);
  }

  switchAgent(agentId, sessionId) {
    return this.request('agents.switch', { agentId, sessionId });
  }

  async clearAgentHistory(agentId) {
    return (await this.request('agents.history.clear', { agentId }))?.success;
  }

  onSessionUpdated(handler) {
    return this.#subscribeTo('session.updated', (frame) => handler(frame.payload?.sessionId));
  }

  onSessionTitleUpdated(handler) {
    return this.#subscribeTo('session.title.updated', (frame) => {
      const { sessionId, title } = frame.payload ?? {};
      if (sessionId && title) handler(sessionId, title);
    });
  }

  onCollaborationResult(handler) {
    return this.#subscribeTo('collaboration_result', (frame) => handler(frame));
  }

  // ---- scheduler

  async getSchedulerTasks() {
    return (await this.request('scheduler.list'))?.tasks;
  }

  async createSchedulerTask(task) {
    return (await this.request('scheduler.create', task))?.task;
  }

  async updateSchedulerTask(taskId, patch) {
    return (await this.request('scheduler.update', { taskId, patch }))?.task;
  }

  async getSchedulerRuns(taskId, limit = 50) {
    return (await this.request('scheduler.runs', { taskId, limit }))?.runs;
  }

  async resolveSchedulerRun(runId) {
    return (await this.request('scheduler.run.resolve', { runId }))?.run;
  }

  async pauseSchedulerTask(taskId) {
    return (await this.request('scheduler.pause', { taskId }))?.success;
  }

  async resumeSchedulerTask(taskId) {
    return (await this.request('scheduler.resume', { taskId }))?.success;
  }

  async deleteSchedulerTask(taskId) {
    return (await this.request('scheduler.delete', { taskId }))?.success;
  }

  triggerSchedulerTask(taskId) {
    return this.request('scheduler.trigger', { taskId });
  }

  onSchedulerEvent(handler) {
    return this.#subscribeTo('scheduler.event', (frame) => handler(frame.payload));
  }

  // ---- memory and distillation

  memoryStats() {
    return this.request('memory.stats');
  }

  memoryList(page = 1, pageSize = 20) {
    return this.request('memory.list', { page, pageSize });
  }

  memorySearch(query, limit = 10) {
    return this.request('memory.search', { query, limit });
  }

  async memoryDelete(id) {
    return (await this.request('memory.delete', { id }))?.success;
  }

  async memoryClear() {
    return (await this.request('memory.clear'))?.success;
  }

  distillationStats() {
    return this.request('distillation.stats');
  }

  distillationGraph() {
    return this.request('distillation.graph');
  }

  distillationUpdateConfig(config) {
    return this.request('distillation.config.update', config);
  }

  distillationTrigger() {
    return this.request('distillation.trigger');
  }

  distillationCards(layer, limit = 100, offset = 0) {
    return this.request('distillation.cards', { layer, limit, offset });
  }

  distillationDeleteCard(cardId) {
    return this.request('distillation.card.delete', { cardId });
  }

  // ---- settings, configuration and set-up

  getSettings() {
    return this.request('settings.get');
  }

  updateSettings(settings) {
    return this.request('settings.update', settings);
  }

  getServerConfig() {
    return this.request('config.get');
  }

  updateServerConfig(config) {
    return this.request('config.update', config);
  }

  // A failure leaves the setup-required flag set.
  async setupComplete(record) {
    const reply = await this.request('setup.complete', record);
    this.setupRequired = false;
    return { success: true, message: reply?.message };
  }

  setLlmSource(source) {
    return this.request('config.set-llm-source', { source });
  }

  getLlmSource() {
    return this.request('config.get-llm-source');
  }

  onRebuildProgress(handler) {
    return this.#subscribeTo('config.rebuildProgress', (frame) => handler(frame.payload?.progress));
  }

  onManagedLlmConfig(handler) {
    return this.#subscribeTo('managed-llm-config', (frame) => handler(frame.payload));
  }

  onAuthExpired(handler) {
    return this.#subscribeTo('corvane.auth-expired', (frame) => {
      const message = frame.payload?.message;
      handler(message ? this.env.translateServerText(message) : this.env.t('server.auth_expired'));
    });
  }

  // ---- skills, tools and the plug-in hub

  getEvolutionStats() {
    return this.request('evolution.stats');
  }

  getInstalledSkills() {
    return this.request('evolution.skills.list');
  }

  uninstallSkill(slug) {
    return this.request('evolution.skills.uninstall', { slug });
  }

  getCustomTools() {
    return this.request('evolution.tools.list');
  }

  deleteCustomTool(name) {
    return this.request('evolution.tools.delete', { name });
  }

  acceptForgeSuggestion(suggestion) {
    return this.request('evolution.forge.accept', suggestion);
  }

  dismissForgeSuggestion() {
    return this.request('evolution.forge.dismiss');
  }

  getForgedSkills() {
    return this.request('evolution.forged.list');
  }

  toggleForgedSkill(id, enabled) {
    return this.request('evolution.forged.toggle', { id, enabled });
  }

  deleteForgedSkill(id) {
    return this.request('evolution.forged.delete', { id });
  }

  listHubPlugins(refresh = false, waitRemote = true) {
    return this.request('plugin.hub.list', { refresh, waitRemote }, seconds(30));
  }

  installHubPlugin(id) {
    return this.request('plugin.hub.install', { id }, seconds(180));
  }

  uninstallHubPlugin(id) {
    return this.request('plugin.hub.uninstall', { id });
  }

  configureHubPluginMcp(id, name, settings = {}) {
    return this.request('plugin.hub.mcp.configure', { ...settings, id, name }, seconds(360));
  }

  connectHubPluginMcp(id) {
    return this.request('plugin.hub.mcp.connect', { id }, seconds(360));
  }

  async listCodingAgentDrivers() {
    const reply = await this.request('tool.call', {
      tool: 'coding_agent',
      args: { driver: 'agy', action: 'list_drivers' },
    });
    return listOf(reply?.data?.drivers);
  }

  async resetCodingAgentSession(driver) {
    await this.request('tool.call', {
      tool: 'coding_agent',
      args: { driver, action: 'reset', corvane_session: 'default' },
    });
  }

  // The three evolution subscriptions give no unsubscribe function.
  onEvolutionConfirm(handler) {
    this.#subscribeTo('evolution.confirm', (frame) => handler(frame.payload));
  }

  respondEvolutionConfirm(requestId, approved) {
    this.send({ type: 'evolution.confirm.response', payload: { requestId, approved } });
  }

  onForgeSuggestion(handler) {
    this.#subscribeTo('evolution.forge.suggest', (frame) => {
      if (frame.payload) handler(frame.payload);
    });
  }

  onForgeSaved(handler) {
    this.#subscribeTo('evolution.forge.saved', (frame) => {
      if (frame.payload) handler(frame.payload);
    });
  }

  onSkillsUpdated(handler) {
    return this.#subscribeTo('evolution.skills.updated', (frame) => handler(frame.payload));
  }

  // ---- cloud account, message routing, channel binding and WeChat

  kestrineLogin(username, password) {
    return this.request('kestrine.login', { username, password });
  }

  async kestrineLogout() {
    await this.request('kestrine.logout');
  }

  kestrineStatus() {
    return this.request('kestrine.status');
  }

  async kestrineAgents() {
    return listOf((await this.request('kestrine.agents'))?.agents);
  }

  async kestrineAgentInfo(appId) {
    return (await this.request('kestrine.agent-info', { appId }))?.agent;
  }

  async kestrineChatHistory(chatroomId, page, pageSize) {
    return listOf((await this.request('kestrine.chat-history', { chatroomId, page, pageSize }))?.messages);
  }

  routerConfigGet() {
    return this.request('router.config.get');
  }

  routerConfigUpdate(config) {
    return this.request('router.config.update', config);
  }

  routerSend(message) {
    return this.request('router.send', message);
  }

  routerTest(config) {
    return this.request('router.test', config);
  }

  async listRouterAssignments() {
    return listOf((await this.request('router.assignments.list'))?.cards);
  }

  assignRouterConversation(mappingId, targetId, targetKind) {
    return this.request('router.assignment.assign', { mappingId, targetId, targetKind }, seconds(30));
  }

  routerBind(code) {
    return this.request('router.bind', { code });
  }

  routerPlatformsList() {
    return this.request('router.platforms.list', {}, seconds(25));
  }

  routerPlatformBindCode(platformId) {
    return this.request('router.platform.bind_code', { platformId }, seconds(25));
  }

  routerQRBind() {
    return this.request('router.qr-bind');
  }

  weixinConfigGet() {
    return this.request('weixin.config.get');
  }

  weixinConfigUpdate(config) {
    return this.request('weixin.config.update', config);
  }

  weixinStatus() {
    return this.request('weixin.status');
  }

  weixinQRLogin() {
    return this.request('weixin.qr-login');
  }

  weixinDisconnect() {
    return this.request('weixin.disconnect');
  }

  weixinTest() {
    return this.request('weixin.test');
  }

  onRouterMessage(handler) {
    return this.#subscribeTo('router.user_message', (frame) => handler(frame.payload));
  }

  onRouterAssignmentsChanged(handler) {
    return this.#subscribeTo('router.assignments.changed', (frame) => handler(frame.payload));
  }

  onRouterStatus(handler) {
    return this.#subscribeTo('router.status', (frame) => handler(frame.payload));
  }

  onRouterQRBindCode(handler) {
    return this.#subscribeTo('router.qr_bind_code', (frame) => handler(frame.payload));
  }

  onRouterQRBindSuccess(handler) {
    return this.#subscribeTo('router.qr_bind_success', (frame) => handler(frame.payload));
  }

  onRouterBindResult(handler) {
    return this.#subscribeTo('router.bind_result', (frame) => handler(frame.payload));
  }

  onWeixinStatus(handler) {
    return this.#subscribeTo('weixin.status', (frame) => handler(frame.payload));
  }

  onWeixinQRCode(handler) {
    return this.#subscribeTo('weixin.qr_code', (frame) => handler(frame.payload));
  }

  onWeixinQRStatus(handler) {
    return this.#subscribeTo('weixin.qr_status', (frame) => handler(frame.payload));
  }

  onWeixinLoginSuccess(handler) {
    return this.#subscribeTo('weixin.login_success', (frame) => handler(frame.payload));
  }

  onWeixinMessage(handler) {
    return this.#subscribeTo('weixin.user_message', (frame) => handler(frame.payload));
  }

  // ---- diagnostics and the browser

  subscribeDebugLog() {
    this.send({ type: 'debug.subscribe' });
  }

  unsubscribeDebugLog() {
    this.send({ type: 'debug.unsubscribe' });
  }

  onDebugLog(handler) {
    return this.#subscribeTo('debug.log', (frame) => handler(frame.payload));
  }

  launchBrowser() {
    return this.request('browser.launch');
  }

  #subscribeTo(type, deliver) {
    const handler = (frame) => {
      if (frame.type === type) deliver(frame);
    };
    this.addMessageHandler(handler);
    return () => this.removeMessageHandler(handler);
  }
}

function chatSubmission(input, sessionId, attachments, options) {
  const payload = { input, sessionId };
  if (Array.isArray(attachments) && attachments.length > 0) payload.attachments = attachments;
  for (const key of submissionOptionKeys) {
    if (hasValue(options[key])) payload[key] = options[key];
  }
  if (typeof options.planRevision === 'number') payload.planRevision = options.planRevision;
  if (Array.isArray(options.sessionReferences) && options.sessionReferences.length > 0) {
    payload.sessionReferences = options.sessionReferences;
  }
  return payload;
}

function hasValue(value) {
  return value !== undefined && value !== null && value !== '';
}

function listOf(value) {
  return Array.isArray(value) ? value : [];
}
