// What kind of thing an artifact is, and where in time it is filed.

const extensionsByCategory = {
  document: ['md', 'txt', 'pdf', 'doc', 'docx', 'ppt', 'pptx'],
  code: [
    'py', 'js', 'ts', 'jsx', 'tsx', 'html', 'css', 'scss', 'less', 'json', 'yaml', 'yml', 'toml', 'java', 'c',
    'cpp', 'h', 'hpp', 'cs', 'go', 'rs', 'rb', 'php', 'swift', 'kt', 'sh', 'bash', 'bat', 'ps1', 'cmd', 'sql',
    'graphql', 'proto', 'xml', 'ini', 'conf', 'cfg', 'env', 'dockerfile', 'makefile',
  ],
  image: ['png', 'jpg', 'jpeg', 'gif', 'svg', 'webp', 'bmp', 'ico'],
  data: ['csv', 'xls', 'xlsx'],
  media: ['mp4', 'mp3', 'wav', 'avi', 'mkv', 'mov', 'flac', 'ogg'],
};

const categoryByExtension = new Map(Object.entries(extensionsByCategory)
  .flatMap(([category, extensions]) => extensions.map((extension) => [extension, category])));

// Filter order, with the tab emoji and label key of each.
const filterCategories = [
  { key: 'all', emoji: '📁', labelKey: 'artifact.cat_all' },
  { key: 'document', emoji: '📝', labelKey: 'artifact.cat_document' },
  { key: 'code', emoji: '💻', labelKey: 'artifact.cat_code' },
  { key: 'image', emoji: '🖼', labelKey: 'artifact.cat_image' },
  { key: 'data', emoji: '📊', labelKey: 'artifact.cat_data' },
  { key: 'media', emoji: '🎵', labelKey: 'artifact.cat_media' },
  { key: 'other', emoji: '📦', labelKey: 'artifact.cat_other' },
];

// Today's age sub-groups in display order; the last has no limit.
export const ageGroups = [
  { key: '1h', limitMs: 3_600_000, labelKey: 'artifact.sub_1h' },
  { key: '3h', limitMs: 10_800_000, labelKey: 'artifact.sub_3h' },
  { key: 'earlier', limitMs: Infinity, labelKey: 'artifact.sub_earlier' },
];

export function lastPathSegment(path) {
  return String(path ?? '').split(/[\\/]/).pop();
}

function artifactExtension(artifact) {
  const name = artifact.filename || lastPathSegment(artifact.path);
  const text = String(name ?? '');
  const dot = text.lastIndexOf('.');
  return (dot < 0 ? text : text.slice(dot + 1)).toLowerCase();
}

export function artifactCategory(artifact) {
  if (artifact.type === 'code') return 'code';
  if (artifact.type !== 'file') return 'other';
  return categoryByExtension.get(artifactExtension(artifact)) ?? 'other';
}

export function localDayKey(time) {
  const date = new Date(time);
  const pad = (value) => String(value).padStart(2, '0');
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

export function ageGroupOf(ageMs) {
  return ageGroups.find((group) => ageMs <= group.limitMs);
}

// The categories that get a tab, with their counts; none when all artifacts share one category.
export function filterTabsFor(artifacts) {
  const counts = new Map(filterCategories.map(({ key }) => [key, 0]));
  for (const artifact of artifacts) {
    counts.set('all', counts.get('all') + 1);
    const category = artifactCategory(artifact);
    counts.set(category, counts.get(category) + 1);
  }
  const shown = filterCategories.filter(({ key }) => counts.get(key) > 0)
    .map((category) => ({ ...category, count: counts.get(category.key) }));
  return shown.length > 2 ? shown : [];
}

// Saved artifacts are shown newest first; a missing stamp counts as the oldest.
export function newestFirst(artifacts) {
  const list = Array.isArray(artifacts) ? artifacts.filter((artifact) => artifact && typeof artifact === 'object') : [];
  return list.sort((a, b) => (Number(b.timestamp) || 0) - (Number(a.timestamp) || 0));
}
