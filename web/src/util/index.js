export {
  escapeHtml, formatFileSize, formatDateText, getFileExtension, getFileIconClass, getFileIconLabel,
  normalizePathSeparators,
} from './format.js';
