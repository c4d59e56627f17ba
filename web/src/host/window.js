import { currentWindowLabel, invoke } from './invoke.js';

// A window of the application, addressed by its label.
export class WindowHandle {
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
  setTitle(title) { return this.#call('set_title', { title }); }
  title() { return this.#call('title'); }
  close() { return this.#call('close'); }
  startDragging() { return this.#call('start_dragging'); }
  requestUserAttention(kind) { return this.#call('request_user_attention', { value: kind ?? null }); }
  isMaximized() { return this.#call('is_maximized'); }
  isMinimized() { return this.#call('is_minimized'); }
  isVisible() { return this.#call('is_visible'); }
  isFocused() { return this.#call('is_focused'); }
  setSize(width, height) { return this.#call('set_size', { width, height }); }
  innerSize() { return this.#call('inner_size'); }
  outerSize() { return this.#call('outer_size'); }
  outerPosition() { return this.#call('outer_position'); }
  scaleFactor() { return this.#call('scale_factor'); }
  // {scaleFactor, workArea: {position: {x, y}, size: {width, height}}} in physical pixels, or null.
  currentMonitor() { return this.#call('current_monitor'); }

  #call(operation, args = {}) {
    return invoke(`window.${operation}`, { label: this.label, ...args });
  }
}

export function getCurrentWindow() {
  return new WindowHandle(currentWindowLabel());
}

export async function getAllWindows() {
  const labels = await invoke('window.get_all_windows');
  return labels.map((label) => new WindowHandle(label));
}
