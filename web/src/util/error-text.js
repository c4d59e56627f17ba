import { t } from '../i18n/index.js';

// The text a person reads for a failure: an Error's message, a text, or the first text among an
// object's message, error and reason.
export function errorText(error) {
  if (error instanceof Error && error.message.trim()) return error.message.trim();
  if (typeof error === 'string' && error.trim()) return error.trim();
  if (error && typeof error === 'object') {
    for (const key of ['message', 'error', 'reason']) {
      if (typeof error[key] === 'string' && error[key].trim()) return error[key].trim();
    }
  }
  return t('common.unknown_error');
}
