// Small text helpers shared by the main window's modules.

const htmlEscapes = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', '\u00a0': '&nbsp;' };

// Safe both as element content and inside a double-quoted attribute value.
export function escapeHtml(text) {
  return String(text ?? '').replace(/[&<>"\u00a0]/g, (ch) => htmlEscapes[ch]);
}

export function formatFileSize(bytes) {
  const size = Number(bytes) || 0;
  if (size < 1024) return `${size} B`;
  if (size < 1024 * 1024) return `${(size / 1024).toFixed(1)} KB`;
  return `${(size / (1024 * 1024)).toFixed(1)} MB`;
}

export function formatOptionalFileSize(bytes) {
  return bytes === undefined || bytes === null ? '' : formatFileSize(bytes);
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

const archiveExts = new Set(['zip', 'rar', '7z', 'tar', 'gz']);
const imageExts = new Set(['png', 'jpg', 'jpeg', 'gif', 'webp', 'bmp', 'svg']);
const excelExts = new Set(['xls', 'xlsx', 'csv']);
const wordExts = new Set(['doc', 'docx']);
const audioExts = new Set(['mp3', 'wav', 'm4a', 'aac', 'flac', 'ogg', 'oga', 'opus', 'wma', 'aiff', 'aif', 'amr']);
const videoExts = new Set(['mp4', 'mov', 'm4v', 'avi', 'mkv', 'webm', 'wmv', 'flv', 'mpeg', 'mpg', '3gp']);

export function getFileIconClass(ext) {
  const kind = bare(ext);
  if (kind === 'recording') return 'icon-recording';
  if (kind === 'folder' || archiveExts.has(kind)) return 'icon-archive';
  if (imageExts.has(kind)) return 'icon-image';
  if (excelExts.has(kind)) return 'icon-excel';
  if (wordExts.has(kind)) return 'icon-word';
  if (kind === 'pdf') return 'icon-pdf';
  if (kind === 'pptx') return 'icon-ppt';
  if (audioExts.has(kind)) return 'icon-audio';
  if (videoExts.has(kind)) return 'icon-video';
  return 'icon-text';
}

const iconLabels = {
  recording: '🎬', folder: '📁', csv: 'CSV', pdf: 'PDF', json: 'JSON', md: 'MD', py: 'PY', js: 'JS',
  ts: 'JS', zip: 'ZIP', rar: 'RAR', '7z': '7Z',
};

export function getFileIconLabel(ext) {
  const kind = bare(ext);
  if (iconLabels[kind]) return iconLabels[kind];
  if (imageExts.has(kind)) return 'IMG';
  if (kind === 'xls' || kind === 'xlsx') return 'XLS';
  if (wordExts.has(kind)) return 'DOC';
  if (kind === 'pptx') return 'PPT';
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

export function fileBaseName(path) {
  return String(path ?? '').split(/[\\/]/).pop() || 'unknown';
}

const emojiByExtension = [
  [['py'], '🐍'], [['js', 'ts', 'jsx', 'tsx'], '📜'], [['html'], '🌐'], [['css'], '🎨'],
  [['json', 'yaml', 'yml'], '📋'], [['md', 'txt'], '📝'], [['png', 'jpg', 'jpeg', 'gif', 'svg', 'webp'], '🖼'],
  [['pdf'], '📕'], [['doc', 'docx'], '📘'], [['ppt', 'pptx'], '📙'], [['xls', 'xlsx'], '📗'],
  [['zip', 'rar', '7z', 'tar', 'gz'], '📦'], [['mp4'], '🎬'], [['mp3', 'wav'], '🎵'],
];

export function getFileEmoji(name) {
  const text = String(name ?? '');
  const dot = text.lastIndexOf('.');
  const ext = dot < 0 ? '' : text.slice(dot + 1).toLowerCase();
  return emojiByExtension.find(([exts]) => exts.includes(ext))?.[1] ?? '📄';
}

// The base64 part of a chosen file's data URL.
export function readFileAsBase64(file) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      const url = String(reader.result ?? '');
      const comma = url.indexOf(',');
      resolve(comma < 0 ? '' : url.slice(comma + 1));
    };
    reader.onerror = (event) => reject(event);
    reader.readAsDataURL(file);
  });
}
