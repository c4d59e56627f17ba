import { invoke } from './invoke.js';

function resolveDirectory(directory) {
  return invoke('path.resolve_directory', { directory });
}

export const appDataDir = () => resolveDirectory('AppData');
export const resourceDir = () => resolveDirectory('Resource');
export const homeDir = () => resolveDirectory('Home');
export const tempDir = () => resolveDirectory('Temp');
export const downloadDir = () => resolveDirectory('Download');
export const documentDir = () => resolveDirectory('Document');

export const join = (...paths) => invoke('path.join', { paths });
export const resolve = (...paths) => invoke('path.resolve', { paths });
export const basename = (path, ext = null) => invoke('path.basename', { path, ext });
export const dirname = (path) => invoke('path.dirname', { path });
export const extname = (path) => invoke('path.extname', { path });
export const normalize = (path) => invoke('path.normalize', { path });
export const isAbsolute = (path) => invoke('path.is_absolute', { path });
