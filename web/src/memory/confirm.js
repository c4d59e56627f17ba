import { message } from '../host/index.js';

// The native yes/no question of the memory, distillation and evolution pages; browser tests
// answer it through the page hook.
let ask = (text) => message(text, { kind: 'warning' }).then(Boolean).catch(() => false);

export const confirmNative = (text) => ask(text);

export function setNativeConfirm(answer) {
  ask = answer;
}
