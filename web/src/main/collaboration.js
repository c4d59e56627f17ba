// A collaborating agent's result for the open conversation: a toast and a card in the chat.

import { showSchedulerToast } from '../scheduler/toast.js';
import { element, textElement } from '../util/dom.js';

const clip = (text, limit, keep) => (text.length > limit ? `${text.slice(0, keep)}...` : text);

function outcomeOf(status) {
  if (status === 'completed' || status === 'idle') return 'ok';
  return status === 'timeout' ? 'timeout' : 'fail';
}

const durationText = (duration) => (Number.isFinite(duration) ? `${(duration / 1000).toFixed(1)}s` : '');

export function collaborationCard(result) {
  const status = String(result.status ?? '');
  const shown = status === 'completed' || status === 'idle' ? 'completed' : status;
  const card = element('div', `collab-card collab-${shown || 'failed'}`);
  const header = element('div', 'collab-header');
  for (const [className, text] of [['collab-outcome', outcomeOf(status)], ['collab-agent', result.agentId],
    ['collab-type', result.agentType], ['collab-duration', durationText(result.duration)]]) {
    if (text) header.append(textElement('span', className, String(text)));
  }
  card.append(header);
  if (result.task) card.append(textElement('div', 'collab-task', clip(String(result.task), 100, 97)));
  if (result.output) card.append(textElement('div', 'collab-output', clip(String(result.output), 300, 300)));
  if (result.error) card.append(textElement('div', 'collab-error', String(result.error)));
  if (result.mode === 'session') card.append(textElement('span', 'collab-mode', '🔄 Persistent Session'));
  return card;
}

export function showCollaborationResult(result, { currentSession, container, scrollToEnd }) {
  console.log('[Collaboration] Result received:', result);
  if (!result?.parentSessionId || result.parentSessionId !== currentSession) return false;
  const status = String(result.status ?? '');
  const shown = status === 'completed' || status === 'idle' ? 'completed' : status;
  showSchedulerToast(outcomeOf(status), `Agent: ${result.agentId ?? ''}`, `${shown} ${durationText(result.duration)}`.trim());
  container.append(collaborationCard(result));
  scrollToEnd();
  return true;
}
