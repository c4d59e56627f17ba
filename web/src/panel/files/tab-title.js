// Tab text of a files pane: the last segment of its folder.

export function folderTabTitle(folder) {
  const trimmed = String(folder).replace(/[\\/]+$/, '');
  const last = trimmed.split(/[\\/]/).pop();
  if (last) return last;
  // The root folder has no last segment; its own path is the clearest name.
  return trimmed || String(folder);
}
