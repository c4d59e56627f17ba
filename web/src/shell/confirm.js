// One dialog serves every caller; questions asked while one is open wait their turn,
// so a single click never answers two questions.
const waiting = [];
let asking = null;

function elements() {
  return {
    overlay: document.getElementById('confirm-dialog-overlay'),
    message: document.getElementById('confirm-dialog-message'),
    ok: document.getElementById('confirm-dialog-ok'),
    cancel: document.getElementById('confirm-dialog-cancel'),
  };
}

function askNext() {
  if (asking || waiting.length === 0) return;
  asking = waiting.shift();
  const { overlay, message, ok, cancel } = elements();
  if (!overlay || !message || !ok || !cancel) {
    finish(false);
    return;
  }
  const answer = (value) => () => {
    ok.removeEventListener('click', onOk);
    cancel.removeEventListener('click', onCancel);
    overlay.classList.add('hidden');
    finish(value);
  };
  const onOk = answer(true);
  const onCancel = answer(false);
  message.textContent = asking.message;
  ok.addEventListener('click', onOk);
  cancel.addEventListener('click', onCancel);
  overlay.classList.remove('hidden');
}

function finish(value) {
  const { resolve } = asking;
  asking = null;
  resolve(value);
  askNext();
}

export function showConfirm(message) {
  return new Promise((resolve) => {
    waiting.push({ message: String(message ?? ''), resolve });
    askNext();
  });
}
