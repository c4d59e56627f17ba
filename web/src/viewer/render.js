// Reads a local file through the host and shows it in an element by its kind.
import { invoke, previewFramePath, previewOrigin } from '../host/index.js';
import { t } from '../i18n/index.js';
import { bindCodeCopy, renderMarkdown, renderMermaidBlocks } from '../markdown/index.js';
import { fileBaseName, getFileEmoji } from '../util/format.js';
import { base64ToBytes } from './bytes.js';
import { renderCodeView } from './code-view.js';
import { renderSlideTexts, renderWordDocument, renderWorkbook } from './office.js';
import { renderPlaceholder } from './placeholder.js';
import { moveResources, registerDisposer, registerObjectUrl, releasePreviewResources, startRender } from './resources.js';

const textExtensions = new Set([
  'txt', 'md', 'json', 'yaml', 'yml', 'xml', 'csv', 'log', 'ini', 'conf', 'cfg', 'py', 'js', 'ts', 'jsx', 'tsx',
  'html', 'css', 'scss', 'less', 'sass', 'java', 'c', 'cpp', 'h', 'hpp', 'cs', 'go', 'rs', 'rb', 'php', 'swift',
  'kt', 'sh', 'bash', 'bat', 'ps1', 'cmd', 'sql', 'graphql', 'proto', 'toml', 'env', 'gitignore', 'dockerfile',
  'makefile',
]);
const imageExtensions = new Set(['png', 'jpg', 'jpeg', 'gif', 'svg', 'webp', 'bmp', 'ico']);
const videoExtensions = new Set(['mp4', 'webm', 'avi', 'mov', 'mkv']);

// Makefile gives makefile, .gitignore gives gitignore.
function previewExtension(name) {
  const base = String(name ?? '').toLowerCase();
  return base.slice(base.lastIndexOf('.') + 1);
}

const errorText = (error) => String(error?.message ?? error);

function showImage(element, source, name) {
  const container = document.createElement('div');
  container.className = 'file-preview-image-container';
  const image = document.createElement('img');
  image.src = source;
  image.alt = name;
  container.append(image);
  element.replaceChildren(container);
}

function showPdf(element, content) {
  const blob = new Blob([base64ToBytes(content)], { type: 'application/pdf' });
  const frame = document.createElement('iframe');
  frame.className = 'file-preview-pdf';
  frame.src = registerObjectUrl(element, URL.createObjectURL(blob));
  element.replaceChildren(frame);
}

// The frame's document comes from the preview origin, which has its own script policy and
// shares nothing with this page; the file's text goes to it once it reports ready.
function showHtml(element, content) {
  const origin = previewOrigin();
  const frame = document.createElement('iframe');
  frame.className = 'file-preview-html';
  frame.setAttribute('sandbox', 'allow-scripts allow-same-origin');
  frame.referrerPolicy = 'no-referrer';
  const onReady = (event) => {
    if (event.source !== frame.contentWindow || event.origin !== origin || event.data?.type !== 'kestrine-preview-frame-ready') return;
    frame.contentWindow.postMessage({ html: content }, origin);
  };
  window.addEventListener('message', onReady);
  registerDisposer(element, () => window.removeEventListener('message', onReady));
  frame.src = origin + previewFramePath;
  element.replaceChildren(frame);
}

function showMarkdown(element, content) {
  const container = document.createElement('div');
  container.className = 'file-preview-markdown markdown-body';
  container.innerHTML = renderMarkdown(content);
  element.replaceChildren(container);
  registerDisposer(element, bindCodeCopy(container));
  renderMermaidBlocks(container).catch(() => {});
}

async function readCompanion(path) {
  try {
    if (!(await invoke('file_exists', { filePath: path }))) return null;
    const companion = await invoke('file_read', { filePath: path });
    return companion?.content ? companion : null;
  } catch {
    return null;
  }
}

async function showPresentation(element, filePath, content, name) {
  if (/\.pptx$/i.test(filePath)) {
    const pdf = await readCompanion(filePath.replace(/\.pptx$/i, '.pdf'));
    if (pdf) return showPdf(element, pdf.content);
    const image = await readCompanion(filePath.replace(/\.pptx$/i, '-preview.png'));
    if (image) return showImage(element, image.content, name);
  }
  return renderSlideTexts(element, content);
}

// A renderer with its own failure message, shown with `icon` in place of the preview.
async function guarded(element, icon, messageKey, render) {
  try {
    await render();
  } catch (error) {
    renderPlaceholder(element, icon, t(messageKey, errorText(error)));
  }
}

async function renderByKind(element, filePath, name, ext, result) {
  const { content = '', is_binary: isBinary, mime_type: mimeType = '' } = result;
  if (imageExtensions.has(ext) || (isBinary && String(mimeType).startsWith('image/'))) return showImage(element, content, name);
  if (videoExtensions.has(ext)) return renderPlaceholder(element, '🎬', t('viewer.video_unsupported'));
  if ((ext === 'xlsx' || ext === 'xls') && content) return guarded(element, '⚠️', 'viewer.excel_failed', () => renderWorkbook(element, content));
  if (ext === 'docx' && content) return guarded(element, '⚠️', 'viewer.word_failed', () => renderWordDocument(element, content));
  if (ext === 'pptx' && content) return guarded(element, '📊', 'viewer.ppt_failed', () => showPresentation(element, filePath, content, name));
  if (ext === 'pdf' && content) return guarded(element, '📕', 'viewer.pdf_failed', async () => showPdf(element, content));
  if (ext === 'md') return showMarkdown(element, content);
  if (ext === 'html' || ext === 'htm') return showHtml(element, content);
  if (textExtensions.has(ext) || !isBinary) return renderCodeView(element, content);
  return renderPlaceholder(element, getFileEmoji(name), t('viewer.unsupported'));
}

// The preview is built off-page and shown only if no later render into the element began
// meanwhile; a superseded render resolves null and leaves nothing behind.
export async function renderFilePreview(element, filePath) {
  const isCurrent = startRender(element);
  const stage = document.createElement('div');
  const show = () => {
    if (!isCurrent()) {
      releasePreviewResources(stage);
      return false;
    }
    moveResources(stage, element);
    element.replaceChildren(...stage.childNodes);
    return true;
  };
  const name = fileBaseName(filePath);
  let result;
  try {
    result = await invoke('file_read', { filePath });
    await renderByKind(stage, filePath, name, previewExtension(name), result ?? {});
  } catch (error) {
    renderPlaceholder(stage, '⚠️', t('viewer.failed', errorText(error)));
    show();
    return null;
  }
  return show() ? result : null;
}
