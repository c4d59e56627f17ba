// The chat's message list: opening a conversation with its paged history and turn sections,
// older pages on scroll, refreshes, the streamed answer, typing indicator and empty states.

import { invoke } from '../host/index.js';
import { applyTranslations, t } from '../i18n/index.js';
import { guidanceText, isSteerMessageOfTurn, shouldRestoreTurn } from '../gateway/agent-events.js';
import { renderMarkdown, renderMermaidBlocks } from '../markdown/index.js';
import { escapeHtml, formatDateText } from '../util/format.js';
import { clearArtifacts, loadSessionArtifacts } from '../panel/artifacts/index.js';
import { HistoryGuard, QueuedMessageCache, fetchHistoryWindow } from './history.js';
import { KeptNodes, placeChildren } from './kept-nodes.js';
import { hydrateLocalContent } from './local-paths.js';
import { readAloudButtonHtml, renderMessageHtml, toViewMessages } from './message-html.js';
import { renderHistoricalProgressCard } from './progress-card.js';
import { StreamRenderer } from './stream-render.js';
import { turnKey } from './activity-timeline.js';
import { TurnWindow, userMessageText } from './turn-window.js';

export const messagePageSize = 20;
const followThreshold = 160;
const loadOlderThreshold = 80;
const ignoredToolHints = new Set(['process', 'filesystem', 'office', 'spawn', 'web_search', 'web_fetch', 'notify_user']);
const emptyStateClasses = ['welcome-message', 'memory-empty-state', 'router-empty-state', 'empty-state'];

function fillChattingWith(note) {
  const [before, after = ''] = t('agent.chatting_with').split('{0}');
  const name = document.createElement('strong');
  name.textContent = note.dataset.agentName;
  note.replaceChildren(before, name, after);
}

function fragmentOf(html) {
  const template = document.createElement('template');
  template.innerHTML = html;
  return template.content;
}

export class MessageList {
  // `geometry`: where the turns lie (turn-window.js), measured in the page by default.
  constructor(container, { client, timeline, progress, state, call = invoke, now = () => Date.now(), geometry }) {
    this.container = container;
    this.client = client;
    this.timeline = timeline;
    this.progress = progress;
    this.state = state;
    this.call = call;
    this.now = now;
    // The read-aloud engine's view of a streaming reply: started, token, finished, discarded.
    this.speech = null;
    this.historyGuard = new HistoryGuard();
    this.queuedMessages = new QueuedMessageCache();
    // A refresh keeps the nodes of messages and cards whose markup did not change.
    this.keptNodes = new KeptNodes();
    // Finished streamed answers: node -> the message it shows, for building it again.
    this.streamedMessages = new WeakMap();
    this.loadedCount = new Map();
    this.totalCount = new Map();
    this.hasMore = new Map();
    this.loadingOlder = false;
    this.stream = null;
    // (messages, sessionId) -> messages: what other areas add to a loaded history.
    this.mergeHistory = null;
    this.streamTextBySession = new Map();
    this.provisionalStreamSessions = new Set();
    this.autoFollow = true;
    this.pausedUntil = 0;
    this.scrollFrame = null;
    this.onScroll = () => this.handleScroll();
    container.addEventListener('scroll', this.onScroll);
    this.onClick = (event) => this.handleClick(event);
    this.onKey = (event) => this.handleKey(event);
    container.addEventListener('click', this.onClick);
    // Agents named by the empty conversations opened through them.
    this.agentNotes = new Map();
    this.onLocale = () => this.container.querySelectorAll(':scope > .agent-chatting-with').forEach(fillChattingWith);
    document.addEventListener('locale-changed', this.onLocale);
    container.addEventListener('keydown', this.onKey);
    this.resizeObserver = typeof ResizeObserver === 'function' ? new ResizeObserver(() => {
      if (this.autoFollow) this.scrollToBottom();
    }) : null;
    this.resizeObserver?.observe(container);
    this.window = new TurnWindow(container, {
      recipeOf: (node) => this.recipeOf(node),
      rebuild: (piece) => this.rebuildPiece(piece),
      finish: (nodes) => this.finishRebuilt(nodes),
      park: ({ section }) => section && this.timeline.parkTurn(section.sessionId, section.turnId),
      discard: ({ section }) => section && this.timeline.unparkTurn(section.sessionId, section.turnId),
      ...(geometry ? { geometry } : {}),
    });
    this.timeline.revealParked = (sessionId, turnId) => this.window.revealSection(sessionId, turnId);
    // Sharing copies what the messages look like on screen: while it selects, all of them are there.
    this.shareHold = null;
    this.onShareSelection = (event) => {
      this.shareHold?.();
      this.shareHold = event.detail?.active ? this.window.hold() : null;
    };
    document.addEventListener('kestrine:share-selection', this.onShareSelection);
  }

  dispose() {
    this.container.removeEventListener('scroll', this.onScroll);
    this.container.removeEventListener('click', this.onClick);
    this.container.removeEventListener('keydown', this.onKey);
    document.removeEventListener('locale-changed', this.onLocale);
    document.removeEventListener('kestrine:share-selection', this.onShareSelection);
    this.resizeObserver?.disconnect();
    this.window.dispose();
    clearTimeout(this.stream?.timer);
    if (this.stream?.frame) cancelAnimationFrame(this.stream.frame);
    if (this.scrollFrame !== null) cancelAnimationFrame(this.scrollFrame);
  }

  // ---- scroll following

  isPaused() {
    return this.now() < this.pausedUntil;
  }

  isNearBottom(threshold = followThreshold) {
    if (this.isPaused()) return false;
    const list = this.container;
    return list.scrollHeight - list.scrollTop - list.clientHeight <= threshold;
  }

  scrollToBottom() {
    if (this.isPaused()) return;
    this.autoFollow = true;
    if (this.scrollFrame !== null) return;
    this.scrollFrame = requestAnimationFrame(() => {
      this.scrollFrame = null;
      this.container.scrollTop = this.container.scrollHeight;
    });
  }

  pauseChatAutoFollow(ms = 1400) {
    this.autoFollow = false;
    this.pausedUntil = Math.max(this.pausedUntil, this.now() + ms);
    if (this.scrollFrame !== null) cancelAnimationFrame(this.scrollFrame);
    this.scrollFrame = null;
    this.timeline.pauseAutoFollow(ms);
  }

  handleScroll() {
    if (this.scrollFrame !== null || this.isPaused()) return;
    const list = this.container;
    this.autoFollow = list.scrollHeight - list.scrollTop - list.clientHeight <= followThreshold;
    if (list.scrollTop <= loadOlderThreshold) this.loadMoreMessages();
  }

  handleClick(event) {
    const plan = event.target.closest('.plan-document-preview[data-plan-file-path]');
    const attachment = event.target.closest('.msg-attach-item[data-path]');
    const path = plan?.dataset.planFilePath ?? attachment?.dataset.path;
    if (path) document.dispatchEvent(new CustomEvent('kestrine:open-preview', { detail: { filePath: path } }));
  }

  handleKey(event) {
    if (event.key !== 'Enter' && event.key !== ' ') return;
    const plan = event.target.closest?.('.plan-document-preview[data-plan-file-path]');
    if (!plan) return;
    event.preventDefault();
    document.dispatchEvent(new CustomEvent('kestrine:open-preview', { detail: { filePath: plan.dataset.planFilePath } }));
  }

  // ---- empty states and single messages

  clearEmptyStates() {
    for (const child of [...this.container.children]) {
      if (emptyStateClasses.some((name) => child.classList.contains(name))) child.remove();
    }
  }

  showWelcome() {
    this.progress.forget();
    this.window.clear();
    this.container.innerHTML = `<div class="welcome-message"><img class="welcome-icon" src="/icon.png" alt="" width="56" height="56"><h2 data-i18n="chat.welcome_title">${escapeHtml(t('chat.welcome_title'))}</h2><p data-i18n="chat.welcome_desc">${escapeHtml(t('chat.welcome_desc'))}</p></div>`;
  }

  // An agent's conversation without messages says whom it is with, the name in bold.
  showChattingWith(name) {
    this.progress.forget();
    const note = document.createElement('div');
    note.className = 'empty-state agent-chatting-with';
    note.dataset.agentName = name;
    fillChattingWith(note);
    this.window.clear();
    this.container.replaceChildren(note);
  }

  showRouterWaiting() {
    this.window.clear();
    this.container.innerHTML = `<div class="empty-state router-empty-state"><p data-i18n="cloud.waiting_messages">${escapeHtml(t('cloud.waiting_messages'))}</p></div>`;
  }

  showLoadFailed() {
    this.window.clear();
    this.container.innerHTML = `<div class="empty-state history-load-failed"><p data-i18n="chat.history_load_failed">${escapeHtml(t('chat.history_load_failed'))}</p></div>`;
  }

  async finishRender(element = this.container) {
    await Promise.all([renderMermaidBlocks(element).catch(() => {}), hydrateLocalContent(element, this.call)]);
  }

  appendMessage(message) {
    this.clearEmptyStates();
    const html = renderMessageHtml(message);
    if (!html) return null;
    const node = this.keptNodes.remember(fragmentOf(html).firstElementChild, html);
    const anchor = this.container.querySelector(':scope > #typing-indicator') ?? null;
    this.container.insertBefore(node, anchor && message.role === 'assistant' ? anchor : null);
    this.state.markNonEmpty?.(this.state.currentSession);
    this.finishRender(node);
    this.scrollToBottom();
    return node;
  }

  // ---- streaming

  appendStreamToken(token, provisional = false) {
    if (!this.stream) {
      this.clearEmptyStates();
      this.state.markNonEmpty?.(this.state.currentSession);
      const element = document.createElement('div');
      element.className = 'message assistant streaming';
      element.id = 'streaming-message';
      element.innerHTML = '<div class="message-bubble"><div class="markdown-body"></div></div>';
      this.container.insertBefore(element, this.container.querySelector(':scope > #typing-indicator'));
      const body = element.querySelector('.markdown-body');
      this.stream = { element, body, renderer: new StreamRenderer(body), text: '', provisional: false, id: `streaming-${this.now()}`, timer: null, frame: null };
      this.speech?.started(this.stream.id);
    }
    this.stream.text += String(token ?? '');
    if (provisional) this.stream.provisional = true;
    this.speech?.token(String(token ?? ''), provisional);
    this.scheduleStreamRender();
  }

  // A draw that is not yet due (the renderer paces them by their cost) is looked at again later.
  scheduleStreamRender() {
    const stream = this.stream;
    if (stream.timer || stream.frame) return;
    stream.timer = setTimeout(() => {
      stream.timer = null;
      if (this.stream !== stream) return;
      if (!stream.renderer.due(stream.text.length)) {
        this.scheduleStreamRender();
        return;
      }
      stream.frame = requestAnimationFrame(() => {
        stream.frame = null;
        if (this.stream !== stream) return;
        const follow = this.isNearBottom();
        stream.renderer.draw(stream.text);
        if (follow) this.scrollToBottom();
      });
    }, 40);
  }

  cancelStreamRender() {
    if (!this.stream) return;
    clearTimeout(this.stream.timer);
    if (this.stream.frame) cancelAnimationFrame(this.stream.frame);
    this.stream.timer = null;
    this.stream.frame = null;
  }

  bufferSessionStream(sessionId, token, provisional = false) {
    this.streamTextBySession.set(sessionId, (this.streamTextBySession.get(sessionId) ?? '') + String(token ?? ''));
    if (provisional) this.provisionalStreamSessions.add(sessionId);
  }

  dropSessionStream(sessionId) {
    this.streamTextBySession.delete(sessionId);
    this.provisionalStreamSessions.delete(sessionId);
  }

  finishStreamingMessage(text, planPreview = false, turnId) {
    if (this.stream && typeof text === 'string') this.stream.text = text;
    const stream = this.stream;
    this.cancelStreamRender();
    this.stream = null;
    const finalText = stream?.text ?? text ?? '';
    if (!String(finalText).trim()) {
      stream?.element.remove();
      this.speech?.discarded();
      return finalText;
    }
    let element = stream?.element;
    if (!element) {
      this.appendStreamToken(finalText);
      element = this.stream.element;
      this.cancelStreamRender();
      this.stream = null;
    }
    if (planPreview) element.classList.add('plan-document-preview');
    if (turnId) element.dataset.turnId = turnId;
    element.classList.remove('streaming');
    element.removeAttribute('id');
    const body = element.querySelector('.markdown-body');
    if (stream) stream.renderer.finish(finalText);
    else body.innerHTML = renderMarkdown(finalText);
    const id = stream?.id ?? `streaming-${this.now()}`;
    element.dataset.messageId = id;
    let footer = element.querySelector('.message-time');
    if (!footer) {
      footer = document.createElement('div');
      footer.className = 'message-time';
      footer.textContent = formatDateText(this.now());
      element.appendChild(footer);
    }
    if (!planPreview && !footer.querySelector('.tts-play-btn')) footer.insertAdjacentHTML('beforeend', readAloudButtonHtml(id));
    this.streamedMessages.set(element, {
      id, role: 'assistant', content: finalText, createdAt: this.now(), metadata: { ...(turnId ? { turnId } : {}), ...(planPreview ? { planDocumentPreview: true } : {}) },
    });
    this.finishRender(element);
    this.speech?.finished(id, finalText, stream?.provisional === true);
    return finalText;
  }

  discardStreamingMessage() {
    this.cancelStreamRender();
    this.stream?.element.remove();
    this.stream = null;
    this.speech?.discarded();
  }

  // ---- turns out of view

  // How a child comes back after its turn left the page; null for one the list cannot rebuild.
  recipeOf(node) {
    if (node.matches('section.agent-activity')) {
      const { sessionId, turnId } = node.dataset;
      return this.timeline.elements.get(turnKey(sessionId, turnId)) === node ? { section: { sessionId, turnId } } : null;
    }
    // The plan's preview is replaced in the page when the plan changes: it stays there.
    if (node.matches('.plan-document-preview')) return null;
    const streamed = this.streamedMessages.get(node);
    const html = this.keptNodes.markup(node) ?? (streamed ? renderMessageHtml(streamed) : undefined);
    if (!html) return null;
    const user = node.matches('.message.user');
    const collapsed = node.matches('.progress-card') ? node.classList.contains('collapsed') : undefined;
    return { html, messageId: node.dataset.messageId, user, text: user ? userMessageText(node) : undefined, collapsed };
  }

  rebuildPiece(piece) {
    if (piece.section) return this.timeline.restoreTurn(piece.section.sessionId, piece.section.turnId);
    const node = this.keptNodes.remember(fragmentOf(piece.html).firstElementChild, piece.html);
    if (piece.collapsed !== undefined) node.classList.toggle('collapsed', piece.collapsed);
    // Its markup was taken in the language of the time it left.
    applyTranslations(node);
    // What comes back is not new: it does not fade in.
    node.classList.add('is-restored');
    return node;
  }

  finishRebuilt(nodes) {
    this.bindHistoricalCards();
    return Promise.all(nodes.filter((node) => !node.matches('section.agent-activity')).map((node) => this.finishRender(node)));
  }

  // Whether the list holds the message, in the page or in a turn out of view.
  hasMessage(messageId) {
    return Boolean(this.window.shownMessage(messageId)) || this.window.has(messageId);
  }

  // The message's node, brought back into the page when its turn was out of view; null when
  // the list has no such message.
  revealMessage(messageId) {
    return this.window.reveal(messageId);
  }

  // The rail's view of the list: every user message, those of turns out of view included.
  userMessages() {
    return {
      userMessages: () => this.window.userMessages(),
      reveal: (id) => this.window.reveal(id),
      top: (node) => this.window.geometry.top(this.container, node),
    };
  }

  // ---- unread marks

  // The badge goes on the session's sidebar entry, else its cloud chatroom's, else its owner's card.
  markSessionUnread(sessionId) {
    if (!sessionId) return;
    this.state.unreadSessions?.add(sessionId);
    const doc = this.container.ownerDocument;
    const find = (selector, key, value) => (value === undefined || value === null ? null
      : [...doc.querySelectorAll(selector)].find((node) => node.dataset[key] === String(value)) ?? null);
    const owner = sessionId.startsWith('user-agent:') ? sessionId.slice('user-agent:'.length) : this.state.sessionOwners?.get(sessionId);
    const target = find('.session-item[data-session-id]', 'sessionId', sessionId)
      ?? find('[data-cloud-chatroom-id]', 'cloudChatroomId', this.state.cloudChatroomBySession?.get(sessionId))
      ?? find('.local-agent-card[data-agent-id]', 'agentId', owner);
    if (target && !target.querySelector('.unread-badge')) {
      const badge = doc.createElement('span');
      badge.className = 'unread-badge';
      target.appendChild(badge);
    }
    this.state.renderRuntimeBadges?.();
  }

  // ---- typing indicator

  placeIndicator(indicator) {
    const card = this.progress.card?.isConnected ? this.progress.card : null;
    if (card) {
      if (indicator.parentNode !== this.container || card.compareDocumentPosition(indicator) & Node.DOCUMENT_POSITION_FOLLOWING) {
        this.container.insertBefore(indicator, card);
      }
    } else if (indicator.parentNode !== this.container) {
      this.container.appendChild(indicator);
    }
    this.scrollToBottom();
  }

  typingIndicator() {
    let indicator = this.container.querySelector('#typing-indicator');
    if (!indicator) {
      indicator = document.createElement('div');
      indicator.className = 'typing-container';
      indicator.id = 'typing-indicator';
    }
    return indicator;
  }

  showTypingIndicator() {
    const indicator = this.typingIndicator();
    indicator.innerHTML = '<div class="typing-dots"><span></span><span></span><span></span></div>';
    this.placeIndicator(indicator);
  }

  showTypingToolHint(text) {
    const hint = String(text ?? '').trim();
    if (!hint || ignoredToolHints.has(hint) || /^[a-z_,\s]+$/.test(hint)) return;
    const indicator = this.typingIndicator();
    const shown = Array.from(hint).length > 120 ? `${Array.from(hint).slice(0, 120).join('')}...` : hint;
    indicator.innerHTML = `<div class="typing-intent"><span class="typing-intent-text">${escapeHtml(shown)}</span><span class="typing-dots small"><span></span><span></span><span></span></span></div>`;
    this.placeIndicator(indicator);
  }

  hideTypingIndicator() {
    this.container.querySelector('#typing-indicator')?.remove();
  }

  // ---- opening a conversation

  isCurrent(sessionId, generation) {
    return this.state.currentSession === sessionId && this.state.selectionGeneration === generation;
  }

  // `agentName`: the agent the conversation was opened through, named while it is empty.
  async selectSession(sessionId, { agentName } = {}) {
    const previous = this.state.currentSession;
    if (agentName) this.agentNotes.set(sessionId, agentName);
    // Re-selecting the open conversation (a double click) must not cancel its load in flight.
    if (previous === sessionId) return;
    const generation = this.state.nextGeneration();
    this.progress.saveProgressCard(previous);
    this.state.currentSession = sessionId;
    clearArtifacts();
    this.discardStreamingMessage();
    this.loadedCount.set(sessionId, 0);
    this.totalCount.delete(sessionId);
    this.hasMore.set(sessionId, false);
    const version = this.historyGuard.begin();
    try {
      const [page, logs, events] = await Promise.all([
        this.client.getMessages(sessionId, messagePageSize, 0),
        this.client.getLogs(sessionId),
        this.client.getAgentEvents(sessionId).catch(() => []),
      ]);
      const messages = await toViewMessages(page?.messages ?? [], this.call);
      if (!this.isCurrent(sessionId, generation) || !this.historyGuard.commit(sessionId, version)) return;
      this.loadedCount.set(sessionId, page?.messages?.length ?? 0);
      this.totalCount.set(sessionId, page?.total);
      this.hasMore.set(sessionId, Boolean(page?.hasMore));
      this.renderSessionHistory(messages, logs ?? [], events ?? [], sessionId);
      if (this.hasMore.get(sessionId)) this.showLoadMoreHint();
      this.restoreSessionProgress(sessionId);
      if (sessionId) loadSessionArtifacts(this.client, sessionId);
    } catch (error) {
      console.error('Failed to load session data:', error);
      // The list must not keep showing the conversation that was open before.
      if (this.isCurrent(sessionId, generation) && previous !== sessionId) this.showLoadFailed();
    }
  }

  restoreSessionProgress(sessionId) {
    const running = this.state.runningSessions.has(sessionId);
    this.timeline.restoreRunningSession(sessionId);
    const hasRunningTurn = this.timeline.hasRunningTurn(sessionId);
    this.progress.restore(sessionId, { running, hasRunningTurn });
    if (!running) return;
    const buffered = this.streamTextBySession.get(sessionId);
    const provisional = this.provisionalStreamSessions.has(sessionId);
    // The buffer stays: the open view goes on adding to it, so a second visit away loses nothing.
    if (buffered) {
      this.appendStreamToken(buffered, provisional);
      this.scrollToBottom();
    } else if (!hasRunningTurn) {
      this.showTypingIndicator();
    }
  }

  // ---- history rendering

  renderSessionHistory(loadedMessages, logs, events, sessionId) {
    const merged = this.queuedMessages.merge(sessionId, loadedMessages);
    const messages = this.mergeHistory ? this.mergeHistory(merged, sessionId) : merged;
    this.state.setSessionEmpty?.(sessionId, messages.length === 0);
    const usedLogs = (entries) => entries.filter((entry) => entry.tool !== '_thinking').sort((a, b) => a.timestamp - b.timestamp);
    const build = { pieces: [] };
    const shown = events.length ? this.buildWithEvents(build, messages, logs, events, sessionId, usedLogs)
      : this.buildWithoutEvents(build, messages, usedLogs(logs), sessionId);
    const fresh = shown ? this.placeHistory(build.pieces) : [];
    if (!shown && this.agentNotes.has(sessionId)) this.showChattingWith(this.agentNotes.get(sessionId));
    else if (!shown) this.showWelcome();
    this.bindHistoricalCards();
    // Kept nodes were finished when they were first built.
    for (const node of fresh) this.finishRender(node);
    this.container.scrollTop = this.container.scrollHeight;
    this.scrollToBottom();
    this.timeline.restoreRunningSession(sessionId);
  }

  // Makes the list show the history's pieces, building only what is not there yet: an existing
  // node of the same markup, a turn out of view built the same way and a shown section are
  // kept. Returns the nodes built.
  placeHistory(pieces) {
    const spare = this.keptNodes.spareChildren(this.container);
    const fresh = [];
    const materialize = (piece) => {
      if (piece.section) {
        const section = this.timeline.restoreTurn(piece.section.sessionId, piece.section.turnId);
        if (section) fresh.push(section);
        return section;
      }
      let node = spare(piece.html);
      if (!node) {
        node = this.keptNodes.remember(fragmentOf(piece.html).firstElementChild, piece.html);
        fresh.push(node);
      }
      return node;
    };
    placeChildren(this.container, this.window.childrenFor(pieces, materialize));
    return fresh;
  }

  addLogCard(build, entries) {
    if (entries.length) build.pieces.push({ html: renderHistoricalProgressCard(entries) });
  }

  addHistoryMessage(build, message) {
    const html = renderMessageHtml(message);
    if (html) build.pieces.push({ html, messageId: String(message.id ?? ''), user: message.role === 'user' });
  }

  // False when the conversation has nothing to show and the welcome view belongs there.
  buildWithoutEvents(build, messages, logs, sessionId) {
    const visible = messages.filter((message) => renderMessageHtml(message));
    if (!visible.length && !logs.length && !this.state.runningSessions.has(sessionId)) return false;
    const running = this.state.runningSessions.has(sessionId);
    const newestAssistant = Math.max(-Infinity, ...messages.filter((message) => message.role === 'assistant').map((message) => message.createdAt ?? 0));
    messages.forEach((message, index) => {
      this.addHistoryMessage(build, message);
      const next = messages[index + 1];
      const last = !next;
      if (last && running && (message.createdAt ?? 0) >= newestAssistant) return;
      this.addLogCard(build, logs.filter((entry) => entry.timestamp > (message.createdAt ?? 0) && (last || entry.timestamp < (next.createdAt ?? 0))));
    });
    return true;
  }

  buildWithEvents(build, allMessages, logs, events, sessionId, usedLogs) {
    const eventsByTurn = new Map();
    for (const event of events) {
      if (!eventsByTurn.has(event.turnId)) eventsByTurn.set(event.turnId, []);
      eventsByTurn.get(event.turnId).push(event);
    }
    const answeredTurns = new Set(allMessages.filter((message) => message.role === 'assistant' && message.content.trim() && message.metadata?.turnId)
      .map((message) => message.metadata.turnId));
    for (const event of events) this.timeline.cacheEvent(event, answeredTurns.has(event.turnId));
    const guidedTurns = new Set();
    for (const turnId of eventsByTurn.keys()) {
      const turn = this.timeline.states.get(turnKey(sessionId, turnId));
      if (turn?.items.some((item) => guidanceText(item) !== undefined)) guidedTurns.add(turnId);
    }
    const messages = allMessages.filter((message) => !isSteerMessageOfTurn(message, guidedTurns));
    const entries = usedLogs(logs.filter((entry) => !entry.turnId || !eventsByTurn.has(entry.turnId)));
    if (!messages.length && entries.length) this.addLogCard(build, entries);
    const placed = new Set();
    // A restored section goes before its turn's answer, or after the message that started the turn.
    // The timeline hands back the section already shown, so it is kept as it is.
    const place = (turnId) => {
      if (!turnId || placed.has(turnId) || !eventsByTurn.has(turnId)) return;
      placed.add(turnId);
      if (this.timeline.states.has(turnKey(sessionId, turnId))) build.pieces.push({ section: { sessionId, turnId } });
    };
    messages.forEach((message, index) => {
      const { turnId, kind } = message.metadata ?? {};
      const sectionFirst = kind === 'scheduler_run_result' || kind === 'scheduler_run_error'
        || (message.role === 'assistant' && kind !== 'scheduler_run_trigger');
      if (sectionFirst) place(turnId);
      this.addHistoryMessage(build, message);
      if (!sectionFirst) place(turnId);
      const next = messages[index + 1];
      if (messages.length) {
        this.addLogCard(build, entries.filter((entry) => entry.timestamp > (message.createdAt ?? 0) && (!next || entry.timestamp < (next.createdAt ?? 0))));
      }
    });
    const times = messages.map((message) => message.createdAt).filter((time) => typeof time === 'number');
    const oldest = times.length ? Math.min(...times) : undefined;
    const newest = times.length ? Math.max(...times) : undefined;
    for (const [turnId, turnEvents] of eventsByTurn) {
      if (placed.has(turnId)) continue;
      const sorted = [...turnEvents].sort((a, b) => a.seq - b.seq);
      if (shouldRestoreTurn(sorted, oldest, newest)) place(turnId);
    }
    return true;
  }

  bindHistoricalCards() {
    for (const header of this.container.querySelectorAll('.progress-card.historical > .progress-card-header')) {
      if (header.dataset.bound) continue;
      header.dataset.bound = '1';
      header.addEventListener('click', () => header.parentElement.classList.toggle('collapsed'));
    }
  }

  // ---- older pages

  showLoadMoreHint() {
    if (this.container.querySelector(':scope > .load-more-hint')) return;
    const hint = document.createElement('div');
    hint.className = 'load-more-hint';
    hint.innerHTML = '<span class="load-more-spinner" hidden></span><span class="load-more-text">滚动加载更多...</span>';
    this.container.prepend(hint);
  }

  async loadMoreMessages() {
    const sessionId = this.state.currentSession;
    if (!sessionId || !this.client || !this.hasMore.get(sessionId) || this.loadingOlder) return;
    this.loadingOlder = true;
    const generation = this.state.selectionGeneration;
    const version = this.historyGuard.begin();
    const anchor = this.container.querySelector(':scope > .message');
    this.showLoadMoreHint();
    const hint = this.container.querySelector(':scope > .load-more-hint');
    hint.querySelector('.load-more-spinner').hidden = false;
    hint.querySelector('.load-more-text').textContent = '加载..';
    try {
      const page = await this.client.getMessages(sessionId, messagePageSize, this.loadedCount.get(sessionId) ?? 0);
      const messages = await toViewMessages(page?.messages ?? [], this.call);
      const current = this.isCurrent(sessionId, generation) && (!anchor || anchor.parentNode === this.container);
      if (!current || !this.historyGuard.commit(sessionId, version)) return;
      hint.remove();
      this.hasMore.set(sessionId, Boolean(page?.hasMore));
      if (!messages.length) return;
      this.insertOlder(messages, anchor, sessionId);
      this.loadedCount.set(sessionId, (this.loadedCount.get(sessionId) ?? 0) + (page?.messages?.length ?? 0));
      this.pauseChatAutoFollow(2000);
      await this.finishRender();
      anchor?.scrollIntoView({ block: 'start', behavior: 'instant' });
    } catch (error) {
      console.error('[loadMoreMessages] Failed:', error);
    } finally {
      this.loadingOlder = false;
      if (this.container.querySelector(':scope > .load-more-hint') === hint && !this.hasMore.get(sessionId)) hint.remove();
      if (this.state.currentSession === sessionId && this.hasMore.get(sessionId)) {
        hint.querySelector('.load-more-spinner').hidden = true;
        hint.querySelector('.load-more-text').textContent = '滚动加载更多...';
        this.showLoadMoreHint();
      }
    }
  }

  insertOlder(messages, anchor, sessionId) {
    const seenTurns = new Set();
    const reference = anchor ?? this.container.querySelector(':scope > .load-more-hint')?.nextSibling ?? this.container.firstChild;
    for (const message of messages) {
      const html = renderMessageHtml(message);
      if (!html) continue;
      const node = this.keptNodes.remember(fragmentOf(html).firstElementChild, html);
      this.container.insertBefore(node, reference);
      const turnId = message.metadata?.turnId;
      if (!turnId || seenTurns.has(turnId)) continue;
      seenTurns.add(turnId);
      const section = this.timeline.restoreTurn(sessionId, turnId);
      if (!section) continue;
      if (message.role === 'assistant') this.container.insertBefore(section, node);
      else node.after(section);
    }
  }

  // ---- refresh after a session update

  async refreshSession(sessionId) {
    if (sessionId !== this.state.currentSession) return;
    const generation = this.state.selectionGeneration;
    const version = this.historyGuard.begin();
    const loaded = this.loadedCount.get(sessionId);
    try {
      const paged = Boolean(loaded);
      const [window, logs, events] = await Promise.all([
        paged
          ? fetchHistoryWindow((limit) => this.client.getMessages(sessionId, limit, 0), loaded, this.totalCount.get(sessionId), messagePageSize, () => this.loadedCount.get(sessionId) ?? loaded)
          : this.client.getMessages(sessionId).then((messages) => ({ messages: messages ?? [], total: messages?.length ?? 0, hasMore: false })),
        this.client.getLogs(sessionId),
        this.client.getAgentEvents(sessionId).catch(() => []),
      ]);
      if (!this.isCurrent(sessionId, generation) || !this.historyGuard.canCommit(sessionId, version)) return;
      const grown = this.loadedCount.get(sessionId) ?? 0;
      if (paged && grown > loaded && grown > window.messages.length) return;
      const messages = await toViewMessages(window.messages, this.call);
      if (!this.isCurrent(sessionId, generation) || !this.historyGuard.commit(sessionId, version)) return;
      this.loadedCount.set(sessionId, window.messages.length);
      this.totalCount.set(sessionId, window.total);
      this.hasMore.set(sessionId, window.hasMore);
      this.renderSessionHistory(messages, logs ?? [], events ?? [], sessionId);
      if (paged && window.hasMore) this.showLoadMoreHint();
    } catch (error) {
      console.error('[SessionUpdated] Refresh messages failed:', error);
    }
  }
}
