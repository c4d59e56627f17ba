import { getCurrentWindow } from '../host/index.js';
import { storedTheme } from '../shell/theme.js';
import { fileBaseName, formatOptionalFileSize, getFileEmoji, renderFilePreview } from '../viewer/index.js';
import { runFileCommand } from '../viewer/file-actions.js';
import { translatePage } from './translated-page.js';
// Rendered Markdown looks as it does in the conversation.
import '../chat/conversation.css';
import './preview.css';

const byId = (id) => document.getElementById(id);

function applyPreviewTheme(params) {
  const theme = params.get('theme') || storedTheme() || 'dark';
  if (theme === 'light') document.documentElement.setAttribute('data-theme', 'light');
}

function copyShownText(body) {
  const block = body.querySelector('pre');
  if (block) navigator.clipboard?.writeText(block.textContent).catch(() => {});
}

function wireButtons(filePath, body) {
  const current = getCurrentWindow();
  const ignore = () => {};
  byId('p-open').addEventListener('click', () => runFileCommand('file_open', { filePath }));
  byId('p-reveal').addEventListener('click', () => runFileCommand('file_reveal', { filePath }));
  byId('p-copy').addEventListener('click', () => copyShownText(body));
  byId('p-minimize').addEventListener('click', () => current.minimize().catch(ignore));
  byId('p-close').addEventListener('click', () => current.close().catch(ignore));
  byId('preview-header').addEventListener('mousedown', (event) => {
    if (event.button !== 0 || event.target.closest('button')) return;
    current.startDragging().catch(ignore);
  });
}

async function showFile(params) {
  const body = byId('p-body');
  const filePath = params.get('file');
  if (!filePath) {
    body.innerHTML = '<div class="preview-loading">No file specified</div>';
    return;
  }
  const name = fileBaseName(filePath);
  byId('p-icon').textContent = getFileEmoji(name);
  byId('p-name').textContent = name;
  wireButtons(filePath, body);
  const result = await renderFilePreview(body, filePath);
  if (result?.size) byId('p-size').textContent = formatOptionalFileSize(result.size);
}

const params = new URLSearchParams(location.search);
translatePage();
applyPreviewTheme(params);
showFile(params);
