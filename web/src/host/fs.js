import { invoke } from './invoke.js';

export const exists = (path) => invoke('fs.exists', { path });
export const readTextFile = (path) => invoke('fs.read_text_file', { path });
export const stat = (path) => invoke('fs.stat', { path });
export const readDir = (path) => invoke('fs.read_dir', { path });
export const mkdir = (path, { recursive = false } = {}) => invoke('fs.mkdir', { path, recursive });

// Bytes travel as arrays of byte values.
export async function readFile(path) {
  return Uint8Array.from(await invoke('fs.read_file', { path }));
}

export function writeFile(path, bytes) {
  return invoke('fs.write_file', { path, data: Array.from(bytes) });
}
