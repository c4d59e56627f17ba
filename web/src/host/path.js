import { invoke } from './invoke.js';

/**
 * @param {'AppData' | 'Resource' | 'Home' | 'Temp' | 'Download' | 'Document'} directory
 * @returns {Promise<string>}
 */
function resolveDirectory(directory) {
  return invoke('path.resolve_directory', { directory });
}

export const appDataDir = () => resolveDirectory('AppData');
export const resourceDir = () => resolveDirectory('Resource');
export const homeDir = () => resolveDirectory('Home');
export const tempDir = () => resolveDirectory('Temp');
export const downloadDir = () => resolveDirectory('Download');
export const documentDir = () => resolveDirectory('Document');

/** @type {(...paths: string[]) => Promise<string>} */
export const join = (...paths) => invoke('path.join', { paths });
/** @type {(...paths: string[]) => Promise<string>} */
export const resolve = (...paths) => invoke('path.resolve', { paths });
/** @type {(path: string, ext?: string | null) => Promise<string>} */
export const basename = (path, ext = null) => invoke('path.basename', { path, ext });
/** @type {(path: string) => Promise<string>} */
export const dirname = (path) => invoke('path.dirname', { path });
/** @type {(path: string) => Promise<string>} */
export const extname = (path) => invoke('path.extname', { path });
/** @type {(path: string) => Promise<string>} */
export const normalize = (path) => invoke('path.normalize', { path });
/** @type {(path: string) => Promise<boolean>} */
export const isAbsolute = (path) => invoke('path.is_absolute', { path });
