// Folder identity and the ordered folder list of a project (primary first).

// A drive letter, a UNC prefix or any backslash marks a Windows-style path.
export function isWindowsPath(path) {
  return /^[A-Za-z]:([\\/]|$)/.test(path) || path.startsWith('\\\\') || path.includes('\\');
}

// Windows-style paths compare without letter case and with either slash; other paths compare
// exactly, apart from surrounding blanks and trailing slashes.
export function folderKey(path) {
  const trimmed = String(path ?? '').trim();
  if (isWindowsPath(trimmed)) return trimmed.replace(/[\\/]+$/, '').replace(/\//g, '\\').toLowerCase();
  const stripped = trimmed.replace(/\/+$/, '');
  return stripped === '' && trimmed.startsWith('/') ? '/' : stripped;
}

export function sameFolder(a, b) {
  return folderKey(a) === folderKey(b);
}

// Returns the new list, or null when the path is blank or already listed.
export function addFolder(folders, path) {
  const trimmed = String(path ?? '').trim();
  if (!trimmed || folders.some((folder) => sameFolder(folder, trimmed))) return null;
  return [...folders, trimmed];
}

export function removeFolder(folders, index) {
  return folders.filter((_, position) => position !== index);
}

export function makePrimary(folders, index) {
  if (index <= 0 || index >= folders.length) return [...folders];
  return [folders[index], ...folders.filter((_, position) => position !== index)];
}

// {workspace, extraWorkspaces} of a folder list; no workspace when the list is empty.
export function splitFolders(folders) {
  const [workspace, ...extraWorkspaces] = folders;
  return { workspace, extraWorkspaces };
}
