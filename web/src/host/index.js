// The pages' side of the host interface. Facility keys contain a dot
// ("window.show"); application commands ("get_brand_config") go through invoke as named.

export { invoke, currentWindowLabel } from './invoke.js';
export { Channel } from './channel.js';
export { listen, emit, emitTo } from './event.js';
export { onDragDropEvent } from './drag-drop.js';
export { WindowHandle, getCurrentWindow, getAllWindows } from './window.js';
export { WebviewWindow } from './webview-window.js';
export {
  appDataDir, resourceDir, homeDir, tempDir, downloadDir, documentDir,
  join, resolve, basename, dirname, extname, normalize, isAbsolute,
} from './path.js';
export { getVersion, getName, getIdentifier } from './app.js';
export { open, save, message } from './dialog.js';
export { openUrl, revealItemInDir } from './opener.js';
export { exists, readFile, readTextFile, writeFile, stat, mkdir, readDir } from './fs.js';
export { exit, relaunch } from './process.js';
export { previewFramePath, previewOrigin } from './preview-origin.js';
