import { currentWindowLabel, invoke } from './invoke.js';

// A window of the application, addressed by its label.
export class WindowHandle {
  /** @param {string} label */
  constructor(label) {
    this.label = label;
  }

  show() { return this.#call('show'); }
  hide() { return this.#call('hide'); }
  minimize() { return this.#call('minimize'); }
  maximize() { return this.#call('maximize'); }
  unmaximize() { return this.#call('unmaximize'); }
  toggleMaximize() { return this.#call('internal_toggle_maximize'); }
  setFocus() { return this.#call('set_focus'); }
  /** @param {string} title */
  setTitle(title) { return this.#call('set_title', { title }); }
  title() { return this.#call('title'); }
  close() { return this.#call('close'); }
  startDragging() { return this.#call('start_dragging'); }
  /** @param {'critical' | 'informational' | null} [kind] null stops asking */
  requestUserAttention(kind) { return this.#call('request_user_attention', { value: kind ?? null }); }
  isMaximized() { return this.#call('is_maximized'); }
  isMinimized() { return this.#call('is_minimized'); }
  isVisible() { return this.#call('is_visible'); }
  isFocused() { return this.#call('is_focused'); }
  /**
   * @param {number} width
   * @param {number} height
   */
  setSize(width, height) { return this.#call('set_size', { width, height }); }
  innerSize() { return this.#call('inner_size'); }
  outerSize() { return this.#call('outer_size'); }
  outerPosition() { return this.#call('outer_position'); }
  scaleFactor() { return this.#call('scale_factor'); }
  // {scaleFactor, workArea: {position: {x, y}, size: {width, height}}} in physical pixels, or null.
  currentMonitor() { return this.#call('current_monitor'); }

  /**
   * @param {string} operation
   * @param {Record<string, unknown>} [args]
   */
  #call(operation, args = {}) {
    return invoke(`window.${operation}`, { label: this.label, ...args });
  }
}

/** @returns {WindowHandle} */
export function getCurrentWindow() {
  return new WindowHandle(currentWindowLabel());
}

/** @returns {Promise<WindowHandle[]>} */
export async function getAllWindows() {
  const labels = await invoke('window.get_all_windows');
  return labels.map((/** @type {string} */ label) => new WindowHandle(label));
}
