import { invoke } from './invoke.js';

/** @type {(path: string) => Promise<boolean>} */
export const exists = (path) => invoke('fs.exists', { path });
/** @type {(path: string) => Promise<string>} */
export const readTextFile = (path) => invoke('fs.read_text_file', { path });
/** @type {(path: string) => Promise<any>} */
export const stat = (path) => invoke('fs.stat', { path });
/** @type {(path: string) => Promise<any[]>} */
export const readDir = (path) => invoke('fs.read_dir', { path });
/** @type {(path: string, options?: { recursive?: boolean }) => Promise<void>} */
export const mkdir = (path, { recursive = false } = {}) => invoke('fs.mkdir', { path, recursive });

/**
 * Bytes travel as arrays of byte values.
 * @param {string} path
 * @returns {Promise<Uint8Array>}
 */
export async function readFile(path) {
  return Uint8Array.from(await invoke('fs.read_file', { path }));
}

/**
 * @param {string} path
 * @param {Uint8Array | number[]} bytes
 * @returns {Promise<void>}
 */
export function writeFile(path, bytes) {
  return invoke('fs.write_file', { path, data: Array.from(bytes) });
}
