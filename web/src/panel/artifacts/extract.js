// The files that a tool result produced, as file artifacts. A path becomes an artifact once:
// taking it records it in `addedArtifactPaths`.

import { normalizePathSeparators } from '../../util/format.js';
import { lastPathSegment } from './categories.js';

export const addedArtifactPaths = new Set();

const isObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);
const isText = (value) => typeof value === 'string';

const firstPath = (...paths) => paths.find((path) => isText(path) && path.trim());

function takePath(path) {
  if (!isText(path) || !path.trim()) return null;
  const normalized = normalizePathSeparators(path);
  if (addedArtifactPaths.has(normalized)) return null;
  addedArtifactPaths.add(normalized);
  return normalized;
}

function fileArtifact(path, { filename, fallbackName = '文件', size, timestamp, now }) {
  const artifact = {
    type: 'file',
    path,
    filename: lastPathSegment(filename ?? path) || fallbackName,
    timestamp: typeof timestamp === 'number' ? timestamp : now,
  };
  if (size !== undefined && size !== null) artifact.size = size;
  return artifact;
}

const generatedFileNames = { generate_image: '图片', generate_video: '视频.mp4', generate_presentation: '演示文稿' };

// The artifacts of one tool result, in the order found (possibly none).
export function extractArtifacts(tool, args, result, now = Date.now()) {
  const action = isObject(args) && isText(args.action) ? args.action : '';
  const data = isObject(result) && isObject(result.data) ? result.data : {};
  const given = isObject(args) ? args : {};
  const found = [];
  const add = (rawPath, details = {}) => {
    const path = takePath(rawPath);
    if (path) found.push(fileArtifact(path, { ...details, now }));
  };
  if (tool === 'filesystem' && action === 'write') add(firstPath(data.path, given.path), { size: data.size });
  else if (tool === 'filesystem' && action === 'copy') add(firstPath(data.destination, given.destination));
  else if ((tool === 'process' || tool === 'opencode') && isObject(result)) {
    for (const entry of Array.isArray(data.generatedFiles) ? data.generatedFiles : []) {
      if (!isObject(entry)) continue;
      add(entry.fullPath, { filename: isText(entry.path) && entry.path ? entry.path : undefined, size: entry.size, timestamp: entry.mtimeMs });
    }
  } else if (tool in generatedFileNames) {
    const complete = tool !== 'generate_presentation' || (isObject(data.completion) && data.completion.complete === true);
    const files = complete && Array.isArray(data.files) ? data.files : [];
    for (const file of files) add(file, { fallbackName: generatedFileNames[tool] });
  } else if (tool === 'office' && (given.subAction === 'create' || given.subAction === 'write')) {
    add(firstPath(data.file, given.filePath));
  }
  return found;
}
