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
 * Bytes travel as arrays of byte values. Only a regular file is read; with `maxBytes`
 * the host refuses one that holds more.
 * @param {string} path
 * @param {{ maxBytes?: number }} [options]
 * @returns {Promise<Uint8Array>}
 */
export async function readFile(path, { maxBytes } = {}) {
  return Uint8Array.from(await invoke('fs.read_file', maxBytes === undefined ? { path } : { path, maxBytes }));
}

/**
 * @param {string} path
 * @param {Uint8Array | number[]} bytes
 * @returns {Promise<void>}
 */
export function writeFile(path, bytes) {
  return invoke('fs.write_file', { path, data: Array.from(bytes) });
}
