// The feedback window's page: the form, its attachments and one multipart POST straight to
// the feedback service.

import './feedback.css';
import { t } from '../i18n/index.js';
import { getCurrentWindow, getVersion, open as openDialog, readFile, stat } from '../host/index.js';
import { MAX_FILE_BYTES, admitFiles, baseName, contentTypeOf, feedbackPayload, sizeText } from './payload.js';
import { installTestHooks } from '../pages/test-hooks.js';

// The feedback service; a stored value replaces it (tests point it at a local server).
const DEFAULT_ENDPOINT = 'https://feedback.kestrine.app/api/feedback/submit';
const ENDPOINT_KEY = 'kestrine-feedback-endpoint';
const CLOSE_AFTER_SUCCESS_MS = 2000;
const IMAGE_EXTENSIONS = ['png', 'jpg', 'jpeg', 'gif', 'webp', 'bmp'];

const byId = (id) => document.getElementById(id);
const form = { type: 'bug_report', files: [] };

function hint(text, state = '') {
  const node = byId('fb-hint');
  node.textContent = text;
  node.className = state ? `fb-hint ${state}` : 'fb-hint';
}

function showErrors(errors) {
  const last = errors.at(-1);
  if (last) hint(t(last.key, last.name), 'error');
}

function renderFiles() {
  const list = byId('fb-file-list');
  list.replaceChildren(...form.files.map((file, index) => {
    const row = document.createElement('div');
    row.className = 'fb-file-item';
    const name = document.createElement('span');
    name.className = 'fname';
    name.textContent = `${file.name} ${sizeText(file.size)}`;
    const remove = document.createElement('button');
    remove.type = 'button';
    remove.className = 'fremove';
    remove.textContent = '×';
    remove.addEventListener('click', () => {
      form.files.splice(index, 1);
      renderFiles();
    });
    row.append(name, remove);
    return row;
  }));
}

function attach(files) {
  form.files.push(...files);
  renderFiles();
}

function pickWithBrowser() {
  const input = document.createElement('input');
  input.type = 'file';
  input.multiple = true;
  input.addEventListener('change', () => {
    const { admitted, errors } = admitFiles(form.files.length, [...input.files]);
    attach(admitted.map((file) => ({ name: file.name, size: file.size, blob: file })));
    showErrors(errors);
  });
  input.click();
}

let pickPaths = () => openDialog({
  multiple: true,
  title: t('feedback.select_attachment'),
  filters: [{ name: t('feedback.file_filter_images'), extensions: IMAGE_EXTENSIONS }, { name: t('feedback.file_filter_all'), extensions: ['*'] }],
});

// Sizes are checked before anything is read, so a huge file is never loaded.
async function pickWithDialog() {
  const chosen = await pickPaths();
  if (!chosen) return;
  const paths = Array.isArray(chosen) ? chosen : [chosen];
  const offered = [];
  for (const path of paths) {
    const info = await stat(path);
    offered.push({ path, name: baseName(path), size: Number(info?.size ?? 0), isFile: info?.isFile === true });
  }
  const { admitted, errors } = admitFiles(form.files.length, offered);
  const read = [];
  for (const file of admitted) {
    const bytes = await readFile(file.path, { maxBytes: MAX_FILE_BYTES });
    read.push({ name: file.name, size: bytes.length, blob: new Blob([bytes], { type: contentTypeOf(file.name) }) });
  }
  attach(read);
  showErrors(errors);
}

async function addFiles() {
  try {
    await pickWithDialog();
  } catch (error) {
    console.error('[Feedback] File pick error:', error);
    pickWithBrowser();
  }
}

function resetForm() {
  form.type = 'bug_report';
  form.files = [];
  for (const id of ['fb-title', 'fb-content', 'fb-contact']) byId(id).value = '';
  for (const button of document.querySelectorAll('.fb-type-btn')) button.classList.toggle('active', button.dataset.type === form.type);
  renderFiles();
}

let closeTimer = null;

// Closing only hides the window: a success notice must not greet the next opening.
function closeWindow() {
  clearTimeout(closeTimer);
  closeTimer = null;
  if (byId('fb-hint').classList.contains('success')) hint('');
  getCurrentWindow().close().catch(() => {});
}

function endpoint() {
  return localStorage.getItem(ENDPOINT_KEY) || DEFAULT_ENDPOINT;
}

async function appVersion() {
  try {
    return await getVersion();
  } catch {
    return null;
  }
}

async function submit() {
  const title = byId('fb-title').value;
  const content = byId('fb-content').value;
  if (!title.trim()) return hint(t('feedback.err_no_title'), 'error');
  if (!content.trim()) return hint(t('feedback.err_no_content'), 'error');
  const button = byId('fb-submit');
  button.disabled = true;
  hint(t('feedback.submitting'));
  try {
    const payload = feedbackPayload({
      type: form.type, title, content, contact: byId('fb-contact').value, platform: navigator.platform,
      version: await appVersion(), account: localStorage.getItem('corvane-username'),
    });
    const body = new FormData();
    body.append('payload', JSON.stringify(payload));
    for (const file of form.files) body.append('files', new File([file.blob], file.name, { type: contentTypeOf(file.name) }));
    const response = await fetch(endpoint(), { method: 'POST', body });
    if (!response.ok) throw new Error(`${response.status}: ${await response.text()}`);
    console.log('[Feedback] Submitted:', await response.json());
    hint(t('feedback.success'), 'success');
    // The window is only hidden on close, so the next opening starts from a fresh form.
    resetForm();
    button.disabled = false;
    closeTimer = setTimeout(closeWindow, CLOSE_AFTER_SUCCESS_MS);
  } catch (error) {
    console.error('[Feedback] Error:', error);
    hint(`Error: ${error?.message ?? error}`, 'error');
    button.disabled = false;
  }
}

export function startFeedbackPage() {
  const current = getCurrentWindow();
  document.querySelector('.fb-header').addEventListener('mousedown', (event) => {
    if (event.button !== 0 || event.target.closest('button')) return;
    current.startDragging().catch(() => {});
  });
  byId('fb-minimize').addEventListener('click', () => current.minimize().catch(() => {}));
  for (const id of ['fb-close', 'fb-cancel']) byId(id).addEventListener('click', closeWindow);
  for (const button of document.querySelectorAll('.fb-type-btn')) {
    button.addEventListener('click', () => {
      form.type = button.dataset.type;
      for (const other of document.querySelectorAll('.fb-type-btn')) other.classList.toggle('active', other === button);
    });
  }
  byId('fb-add-file').addEventListener('click', () => addFiles());
  byId('fb-submit').addEventListener('click', () => submit());
  // Tests choose attachments through this instead of the system dialog.
  installTestHooks({ Feedback: { setPathPicker(picker) { pickPaths = picker; } } });
}
