// The chat card that asks whether a tool the agent created may be enabled. Unanswered cards
// are put back when the message list is rendered anew, so the question is never lost.

import { t } from '../i18n/index.js';
import { element, textElement } from '../util/dom.js';
import { escapeHtml } from '../util/format.js';

const pending = new Set();
let observer = null;
let observed = null;

// Escaped text with its line breaks and **bold** marks.
export function confirmMessageHtml(text) {
  return escapeHtml(text).replace(/\*\*(.+?)\*\*/g, '<b>$1</b>').replace(/\r?\n/g, '<br>');
}

function keepPendingCards(list) {
  if (observed === list) return;
  observer?.disconnect();
  observed = list;
  observer = new MutationObserver(() => {
    for (const card of pending) if (!card.isConnected) list.append(card);
  });
  observer.observe(list, { childList: true });
}

export function showToolConfirmation(request, answer) {
  const list = document.getElementById('messages');
  if (!list) return null;
  const card = element('div', 'message assistant evo-confirm-card', { 'data-message-id': `evo-confirm-${Date.now()}` });
  card.id = card.dataset.messageId;
  const bubble = element('div', 'message-bubble');
  const header = element('div', 'evo-confirm-header');
  const safe = request?.validationStatus === 'PASS';
  header.append(
    textElement('span', 'evo-confirm-icon', '🛠️'),
    textElement('span', 'evo-confirm-title', t('evo.new_tool_confirm', request?.toolName ?? '')),
    textElement('span', `evo-tag ${safe ? 'green' : 'amber'}`, t(safe ? 'evo.safe_badge' : 'evo.warn_badge')),
  );
  const body = element('div', 'evo-confirm-body');
  body.innerHTML = confirmMessageHtml(request?.confirmMessage ?? '');
  const buttons = element('div', 'evo-confirm-buttons');
  const reject = textElement('button', 'btn evo-confirm-reject', t('evo.cancel_btn'));
  const approve = textElement('button', 'btn btn-primary evo-confirm-approve', t('evo.enable_tool_btn'));
  reject.type = 'button';
  approve.type = 'button';
  buttons.append(reject, approve);
  let answered = false;
  const settle = (approved) => {
    if (answered) return;
    answered = true;
    pending.delete(card);
    buttons.replaceChildren(textElement('span', approved ? 'evo-confirm-result approved' : 'evo-confirm-result rejected',
      t(approved ? 'evo.approved' : 'evo.rejected')));
    answer(approved);
  };
  reject.addEventListener('click', () => settle(false));
  approve.addEventListener('click', () => settle(true));
  bubble.append(header, body, buttons);
  card.append(bubble);
  pending.add(card);
  keepPendingCards(list);
  list.append(card);
  list.scrollTop = list.scrollHeight;
  return card;
}
