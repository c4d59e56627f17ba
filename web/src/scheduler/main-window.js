// The scheduler in the main window: the view over the chat area, the page's options, the
// waiting badge, run events on conversations, and jumping from a run to its messages.

import './scheduler.css';
import { t, getLocale } from '../i18n/index.js';
import { showConfirm } from '../shell/confirm.js';
import { findSchedulerRunMessage } from '../chat/history.js';
import { toViewMessages } from '../chat/message-html.js';
import { isLocalConversation } from '../sidebar/sidebar.js';
import { SchedulerPage } from './page.js';
import { schedulerText } from './texts.js';
import { showSchedulerToast } from './toast.js';

export const COUNTDOWN_MS = 1000;
export const ERROR_RESET_MS = 3000;
const HIGHLIGHT_MS = 1600;

const byId = (id) => document.getElementById(id);

export function waitingCount(tasks) {
  return (tasks ?? []).filter((task) => task.status === 'active' && typeof task.nextRunAt === 'number').length;
}

export function updateSchedulerBadge(tasks) {
  const badge = byId('scheduler-waiting-badge');
  if (!badge) return;
  const count = waitingCount(tasks);
  badge.textContent = count > 99 ? '99+' : String(count);
  const title = t('scheduler.waiting_count_title', count);
  badge.title = title;
  badge.setAttribute('aria-label', title);
  badge.classList.toggle('hidden', count === 0);
}

// deps: client, state (conversation state), conversation (mounted chat view),
// runtime (ChatRuntime), sidebar() (the Sidebar once mounted), mainArea (the view's place),
// fillComposer(text) (puts a text into the chat's composer).
export function mountScheduler({ client, state, conversation, runtime, sidebar = () => null, mainArea, fillComposer = () => {} }) {
  const view = byId('scheduler-view');
  const scheduler = {
    open: false, openCount: 0, selectedTask: null, tasks: [], countdown: null, errorTimers: new Map(), runJump: 0,
  };

  async function listSessions() {
    if (!client) return [];
    const sessions = (await client.getSessions()) ?? [];
    return sessions
      .filter((session) => session && isLocalConversation(session))
      .sort((a, b) => (b.updatedAt ?? 0) - (a.updatedAt ?? 0))
      .map((session) => {
        if (session.agentId) state.sessionOwners.set(session.id, session.agentId);
        return { id: session.id, title: session.title || t('app.new_session'), agentId: session.agentId };
      });
  }

  const page = new SchedulerPage(view, {
    api: () => client ?? null,
    sessions: listSessions,
    currentSessionId: () => (state.activeCloudChatroom || state.routerActive ? null : state.currentSession),
    locale: getLocale,
    onTasks: (tasks) => {
      scheduler.tasks = tasks;
      updateSchedulerBadge(tasks);
    },
    onSelect: (taskId) => { scheduler.selectedTask = taskId ?? null; },
    openChat: (sessionId, ownerId, run) => openSchedulerRun(sessionId, ownerId, run),
    createInChat: (text) => {
      closeScheduler();
      fillComposer(text);
    },
    confirm: (text) => showConfirm(text),
    notify: (text) => showSchedulerToast('✓', t('scheduler.title'), text),
  });

  // Shown and hidden by the main area, which takes care of the chat.
  function showScheduler() {
    scheduler.open = true;
    scheduler.openCount += 1;
    document.body.classList.add('scheduler-open');
    view.classList.remove('hidden');
    page.showList();
    page.refresh();
    clearInterval(scheduler.countdown);
    scheduler.countdown = setInterval(() => page.updateCountdowns(), COUNTDOWN_MS);
  }

  function hideScheduler() {
    scheduler.open = false;
    document.body.classList.remove('scheduler-open');
    view.classList.add('hidden');
    page.hide();
    scheduler.selectedTask = null;
    clearInterval(scheduler.countdown);
    scheduler.countdown = null;
  }

  const area = mainArea.register('scheduler', { show: showScheduler, hide: hideScheduler, nav: 'scheduler' });
  const closeScheduler = () => area.close();
  const toggleScheduler = () => area.toggle();

  // ---- run events on conversations

  function applyRunStatus(event) {
    const sessionId = event.sessionId || scheduler.tasks.find((task) => task.id === event.taskId)?.sessionId;
    if (!sessionId || !['run_start', 'run_complete', 'run_failed'].includes(event.type)) return;
    clearTimeout(scheduler.errorTimers.get(sessionId));
    scheduler.errorTimers.delete(sessionId);
    if (state.streamingSessions.has(sessionId)) {
      if (event.type !== 'run_start') runtime?.updateSendButton?.();
      return;
    }
    if (event.type === 'run_start') {
      runtime?.setSessionRuntime(sessionId, 'running', { label: 'chat.thinking' });
      return;
    }
    conversation?.progressCards?.bySession?.delete(sessionId);
    runtime?.updateSendButton?.();
    if (event.type === 'run_complete') {
      runtime?.setSessionRuntime(sessionId, 'completed');
      return;
    }
    const lastError = event.error || t('common.error');
    runtime?.setSessionRuntime(sessionId, 'error', { label: lastError, lastError });
    scheduler.errorTimers.set(sessionId, setTimeout(() => {
      scheduler.errorTimers.delete(sessionId);
      const entry = runtime?.runtimeBySession?.get(sessionId);
      if (entry?.state === 'error' && entry.lastError === lastError) runtime.setSessionRuntime(sessionId, 'idle');
    }, ERROR_RESET_MS));
  }

  async function handleEvent(event) {
    if (!event) return;
    applyRunStatus(event);
    page.onEvent(event);
    const shownTask = scheduler.selectedTask;
    try {
      await page.refresh();
      if (scheduler.open && shownTask && scheduler.selectedTask === shownTask) await page.refreshRuns(shownTask);
    } catch (error) {
      console.error('[Scheduler] Refresh after event failed:', error);
    }
  }

  // ---- jumping from a run to its conversation

  async function ownerOf(sessionId, given) {
    if (state.sessionOwners.has(sessionId)) return state.sessionOwners.get(sessionId);
    try {
      const found = ((await client.getSessions()) ?? []).find((session) => session.id === sessionId && !session.cloudChatroomId);
      if (found?.agentId) {
        state.sessionOwners.set(sessionId, found.agentId);
        return found.agentId;
      }
    } catch (error) {
      console.warn('[Scheduler] Could not look up the conversation owner:', error);
    }
    return given;
  }

  // A message of a turn out of view is brought back into the list.
  function shownMessage(messageId) {
    if (!messageId) return null;
    return conversation.messageList.revealMessage(messageId);
  }

  async function renderWholeHistory(sessionId) {
    const list = conversation.messageList;
    const version = list.historyGuard.begin();
    const [history, logs, events] = await Promise.all([
      client.getMessages(sessionId),
      client.getLogs(sessionId),
      client.getAgentEvents(sessionId).catch(() => []),
    ]);
    const messages = await toViewMessages(history ?? [], list.call);
    if (state.currentSession !== sessionId || !list.historyGuard.commit(sessionId, version)) return false;
    list.renderSessionHistory(messages, logs ?? [], events ?? [], sessionId);
    list.loadedCount.set(sessionId, messages.length);
    list.totalCount.set(sessionId, messages.length);
    list.hasMore.set(sessionId, false);
    byId('messages').querySelector(':scope > .load-more-hint')?.remove();
    return true;
  }

  function highlight(node) {
    conversation.messageList.pauseChatAutoFollow(HIGHLIGHT_MS);
    node.scrollIntoView({ behavior: 'smooth', block: 'center' });
    node.classList.remove('conversation-index-target');
    requestAnimationFrame(() => node.classList.add('conversation-index-target'));
    setTimeout(() => node.classList.remove('conversation-index-target'), HIGHLIGHT_MS);
  }

  async function openConversation(sessionId, givenOwner) {
    const owner = await ownerOf(sessionId, givenOwner);
    const bar = sidebar();
    closeScheduler();
    if (owner && bar && state.entities.some((entity) => entity.id === owner)) await bar.openAgentSession(owner, sessionId);
    else await conversation.selectSession(sessionId);
  }

  async function openSchedulerRun(sessionId, ownerId, run) {
    let target = run?.sessionId || (run ? null : sessionId);
    if (!client || (!target && !run)) return;
    const jump = ++scheduler.runJump;
    const started = { generation: state.selectionGeneration, task: scheduler.selectedTask, openCount: scheduler.openCount };
    const overtaken = () => jump !== scheduler.runJump || state.selectionGeneration !== started.generation
      || scheduler.selectedTask !== started.task || scheduler.openCount !== started.openCount;
    let resolved = run;
    if (run && !target) {
      resolved = (await client.resolveSchedulerRun(run.id)) ?? run;
      if (overtaken()) return;
      target = resolved.sessionId;
      if (!target) {
        page.showRunResult(resolved);
        return;
      }
    }
    if (overtaken()) return;
    await openConversation(target, ownerId);
    // Later steps compare against the state this open left behind; only a newer jump, another
    // selection or a reopened scheduler stops them.
    const after = { generation: state.selectionGeneration, openCount: scheduler.openCount };
    const stale = () => jump !== scheduler.runJump || state.currentSession !== target
      || state.selectionGeneration !== after.generation || scheduler.openCount !== after.openCount;
    if (!resolved || stale()) return;
    try {
      let node = shownMessage(resolved.messageId);
      if (!node) {
        const history = await client.getMessages(target);
        if (stale()) return;
        const anchor = findSchedulerRunMessage(history ?? [], resolved);
        node = anchor ? shownMessage(anchor) : null;
        if (anchor && !node) {
          if (!(await renderWholeHistory(target)) || stale()) return;
          node = shownMessage(anchor);
        }
      }
      if (stale()) return;
      if (node) highlight(node);
      else showSchedulerToast('ℹ', t('scheduler.title'), schedulerText(getLocale(), 'run_anchor_missing'));
    } catch (error) {
      if (!stale()) showSchedulerToast('!', t('scheduler.title'), error?.message || schedulerText(getLocale(), 'run_anchor_missing'));
    }
  }

  // ---- wiring

  byId('scheduler-btn')?.addEventListener('click', toggleScheduler);
  document.addEventListener('locale-changed', () => updateSchedulerBadge(scheduler.tasks));
  client?.onSchedulerEvent?.((event) => handleEvent(event));
  page.refresh();

  return { page, scheduler, toggleScheduler, closeScheduler, openSchedulerRun, refreshScheduler: () => page.refresh(), refreshSchedulerRuns: (id) => page.refreshRuns(id) };
}
