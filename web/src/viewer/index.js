// The file viewer: file helpers shared by the pages, the renderer and the preview window.
export {
  escapeHtml, formatDateText, formatFileSize, formatOptionalFileSize, getFileExtension, getFileIconClass,
  getFileIconLabel, getFileEmoji, normalizePathSeparators, fileBaseName, readFileAsBase64,
} from '../util/format.js';
export { renderFilePreview } from './render.js';
export { renderCodeView } from './code-view.js';
export { releasePreviewResources } from './resources.js';
export { openPreviewWindow } from './preview-window.js';
import './viewer.css';
