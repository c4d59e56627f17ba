// Small text helpers shared by the main window's modules.

const htmlEscapes = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' };

// Safe both as element content and inside a double-quoted attribute value.
export function escapeHtml(text) {
  return String(text ?? '').replace(/[&<>"]/g, (ch) => htmlEscapes[ch]);
}

export function formatFileSize(bytes) {
  const size = Number(bytes) || 0;
  if (size < 1024) return `${size} B`;
  if (size < 1024 * 1024) return `${(size / 1024).toFixed(1)} KB`;
  return `${(size / (1024 * 1024)).toFixed(1)} MB`;
}

export function formatDateText(time) {
  if (time === undefined || time === null || time === '') return '';
  const date = new Date(time);
  if (Number.isNaN(date.getTime())) return '';
  const now = new Date();
  const sameDay = date.getFullYear() === now.getFullYear()
    && date.getMonth() === now.getMonth() && date.getDate() === now.getDate();
  if (sameDay) return date.toLocaleTimeString('zh-CN', { hour: '2-digit', minute: '2-digit', hour12: false });
  return date.toLocaleDateString('zh-CN', { month: 'short', day: 'numeric' });
}

export function getFileExtension(name) {
  const text = String(name ?? '');
  const base = text.split(/[\\/]/).pop();
  const dot = base.lastIndexOf('.');
  return dot > 0 || (dot === 0 && base.length > 1) ? base.slice(dot).toLowerCase() : '';
}

const bare = (ext) => String(ext ?? '').toLowerCase().replace(/^\./, '');

const archiveExts = new Set(['zip', 'rar', '7z', 'tar', 'gz', 'tgz', 'bz2', 'xz']);
const imageExts = new Set(['png', 'jpg', 'jpeg', 'gif', 'webp', 'bmp', 'svg', 'ico']);
const excelExts = new Set(['xls', 'xlsx', 'csv']);
const wordExts = new Set(['doc', 'docx']);
const pptExts = new Set(['ppt', 'pptx']);
const audioExts = new Set(['mp3', 'wav', 'm4a', 'aac', 'ogg', 'flac']);
const videoExts = new Set(['mp4', 'webm', 'avi', 'mov', 'mkv']);

export function getFileIconClass(ext) {
  const kind = bare(ext);
  if (kind === 'recording') return 'icon-recording';
  if (kind === 'folder' || archiveExts.has(kind)) return 'icon-archive';
  if (imageExts.has(kind)) return 'icon-image';
  if (excelExts.has(kind)) return 'icon-excel';
  if (wordExts.has(kind)) return 'icon-word';
  if (kind === 'pdf') return 'icon-pdf';
  if (pptExts.has(kind)) return 'icon-ppt';
  if (audioExts.has(kind)) return 'icon-audio';
  if (videoExts.has(kind)) return 'icon-video';
  return 'icon-text';
}

const iconLabels = {
  recording: '🎬', folder: '📁', csv: 'CSV', pdf: 'PDF', json: 'JSON', md: 'MD', py: 'PY', js: 'JS',
  zip: 'ZIP', rar: 'RAR', '7z': '7Z',
};

export function getFileIconLabel(ext) {
  const kind = bare(ext);
  if (iconLabels[kind]) return iconLabels[kind];
  if (imageExts.has(kind)) return 'IMG';
  if (kind === 'xls' || kind === 'xlsx') return 'XLS';
  if (wordExts.has(kind)) return 'DOC';
  if (pptExts.has(kind)) return 'PPT';
  if (audioExts.has(kind)) return 'AUD';
  if (videoExts.has(kind)) return 'VID';
  if (/^[a-z0-9]{1,4}$/.test(kind)) return kind.toUpperCase();
  return 'FILE';
}

export function normalizePathSeparators(path) {
  const text = String(path ?? '');
  if (/^[A-Za-z]:[\\/]/.test(text)) return text.replace(/\//g, '\\');
  return text.replace(/\\/g, '/');
}
