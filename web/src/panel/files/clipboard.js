// Writes to the system clipboard, with a short "copied" mark on the control that asked.

import { t } from '../../i18n/index.js';

const FEEDBACK_MS = 1200;

export async function copyText(text, feedbackElement = null) {
  try {
    await navigator.clipboard.writeText(text);
  } catch (error) {
    console.warn('[Files] Clipboard write failed:', error);
    return false;
  }
  if (feedbackElement) showCopied(feedbackElement);
  return true;
}

function showCopied(element) {
  const previousTitle = element.getAttribute('title');
  element.setAttribute('title', t('common.copied'));
  element.classList.add('copied');
  setTimeout(() => {
    if (previousTitle === null) element.removeAttribute('title');
    else element.setAttribute('title', previousTitle);
    element.classList.remove('copied');
  }, FEEDBACK_MS);
}
