import { invoke } from './invoke.js';
import { WindowHandle } from './window.js';

const alreadyOpen = Symbol('window already open');

// Creating one opens a new window with its own web view; `ready` resolves with
// the handle once the host made it, or rejects with the host's error text.
export class WebviewWindow extends WindowHandle {
  /**
   * @param {string} label
   * @param {object | symbol} [options] the window options the host takes
   */
  constructor(label, options = {}) {
    super(label);
    if (options === alreadyOpen) {
      this.ready = Promise.resolve(this);
      return;
    }
    this.ready = invoke('webview.create_webview_window', { options: { ...options, label } }).then(() => this);
    // Nobody may be waiting for the outcome; a failure then is not an unhandled rejection.
    this.ready.catch(() => {});
  }

  // 'created' calls back with the handle, 'error' with the error text.
  /**
   * @param {'created' | 'error'} event
   * @param {(value: any) => void} callback
   */
  once(event, callback) {
    if (event === 'created') this.ready.then(callback, () => {});
    else if (event === 'error') this.ready.catch(callback);
  }

  /**
   * @param {string} label
   * @returns {Promise<WebviewWindow | null>}
   */
  static async getByLabel(label) {
    const labels = await invoke('window.get_all_windows');
    return labels.includes(label) ? new WebviewWindow(label, alreadyOpen) : null;
  }
}
