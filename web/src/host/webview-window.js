import { invoke } from './invoke.js';
import { WindowHandle } from './window.js';

const alreadyOpen = Symbol('window already open');

// Creating one opens a new window with its own web view; `ready` resolves with
// the handle once the host made it, or rejects with the host's error text.
export class WebviewWindow extends WindowHandle {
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
  once(event, callback) {
    if (event === 'created') this.ready.then(callback, () => {});
    else if (event === 'error') this.ready.catch(callback);
  }

  static async getByLabel(label) {
    const labels = await invoke('window.get_all_windows');
    return labels.includes(label) ? new WebviewWindow(label, alreadyOpen) : null;
  }
}
