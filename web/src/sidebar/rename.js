// Inline rename of a conversation row: Enter or leaving the field commits, Escape cancels,
// and whichever comes first settles the editor; nothing after it renames again.

import { t } from '../i18n/index.js';

// onCommit(title) runs only for a trimmed, non-empty title that differs from the old one;
// onSettled() runs exactly once, after a commit or a cancel.
export function startInlineRename(row, oldTitle, { onCommit, onSettled }) {
  const titleNode = row.querySelector('.session-title');
  if (!titleNode || row.querySelector('.agent-session-rename-input')) return null;
  const input = document.createElement('input');
  input.type = 'text';
  input.className = 'agent-session-rename-input';
  input.placeholder = t('session.rename_prompt');
  input.value = oldTitle ?? '';
  titleNode.replaceChildren(input);
  row.classList.add('renaming');
  let settled = false;
  const settle = async (commit) => {
    if (settled) return;
    settled = true;
    const title = input.value.trim();
    try {
      if (commit && title && title !== (oldTitle ?? '').trim()) await onCommit(title);
    } finally {
      row.classList.remove('renaming');
      onSettled();
    }
  };
  input.addEventListener('keydown', (event) => {
    event.stopPropagation();
    if (event.key === 'Enter') {
      event.preventDefault();
      settle(true);
    } else if (event.key === 'Escape') {
      event.preventDefault();
      settle(false);
    }
  });
  input.addEventListener('blur', () => settle(true));
  input.addEventListener('click', (event) => event.stopPropagation());
  input.addEventListener('pointerdown', (event) => event.stopPropagation());
  input.focus();
  input.select();
  return input;
}
