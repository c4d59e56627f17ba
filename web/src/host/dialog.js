import { invoke } from './invoke.js';

// null when cancelled, a path, or an array of paths with `multiple`.
export const open = (options = {}) => invoke('dialog.open', { options });

// null when cancelled, else the chosen path.
export const save = (options = {}) => invoke('dialog.save', { options });

// true when the user confirmed.
export function message(text, { title = null, kind = null, okLabel = null, cancelLabel = null } = {}) {
  return invoke('dialog.message', { message: text, title, kind, okLabel, cancelLabel });
}
