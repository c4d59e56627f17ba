// Stand-ins for the terminal pane's surroundings: the host (invoke and channels), the
// emulator with its fit add-on, animation frames, layout sizes and resize observers.
// One module serves as the mock of the host module, @xterm/xterm and @xterm/addon-fit.

import { vi } from 'vitest';

export const host = {
  calls: [],
  answers: {},
  reset() {
    this.calls = [];
    this.answers = {};
  },
  callsOf(name) {
    return this.calls.filter((call) => call.name === name);
  },
  lastCreate() {
    return this.callsOf('terminal_create').at(-1);
  },
};

const defaultAnswers = {
  terminal_create: (args) => ({ cwd: args.cwd ?? '/home/tester', shell: 'bash' }),
};

// Only the terminal commands are recorded; others (the language preference) just succeed.
export function invoke(name, args = {}) {
  if (!name.startsWith('terminal_')) return Promise.resolve(null);
  host.calls.push({ name, args });
  const answer = host.answers[name] ?? defaultAnswers[name] ?? (() => null);
  try {
    return Promise.resolve(answer(args));
  } catch (error) {
    return Promise.reject(error);
  }
}

export class Channel {
  constructor(onmessage) {
    this.onmessage = onmessage;
  }
}

// A promise the test settles by hand.
export function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

export const layout = { width: 640, height: 320 };

export class Terminal {
  static instances = [];

  cols = 80;
  rows = 24;
  bytes = [];
  selection = '';
  opened = null;
  focused = false;
  disposed = false;
  resets = 0;
  clears = 0;
  unparsed = [];
  writeSizes = [];
  holdParsing = false;

  constructor(options) {
    this.options = options;
    this.listeners = { data: [], resize: [], title: [] };
    Terminal.instances.push(this);
  }

  static last() {
    return Terminal.instances.at(-1);
  }

  on(kind) {
    return (listener) => {
      this.listeners[kind].push(listener);
      return { dispose() {} };
    };
  }

  onData = this.on('data');
  onResize = this.on('resize');
  onTitleChange = this.on('title');

  attachCustomKeyEventHandler(handler) {
    this.keyHandler = handler;
  }

  loadAddon(addon) {
    addon.terminal = this;
  }

  open(element) {
    this.opened = element;
  }

  focus() {
    this.focused = true;
  }

  blur() {
    this.focused = false;
  }

  reset() {
    this.resets += 1;
    this.bytes = [];
  }

  clear() {
    this.clears += 1;
  }

  // Every write is parsed at once, unless holdParsing is set: then its callback waits for parse().
  write(data, parsed) {
    this.bytes.push(...data);
    this.writeSizes.push(data.length);
    if (parsed) this.unparsed.push(parsed);
    if (!this.holdParsing) this.parse();
  }

  parse(count = this.unparsed.length) {
    for (const parsed of this.unparsed.splice(0, count)) parsed();
  }

  text() {
    return new TextDecoder().decode(new Uint8Array(this.bytes));
  }

  hasSelection() {
    return this.selection !== '';
  }

  getSelection() {
    return this.selection;
  }

  type(data) {
    for (const listener of this.listeners.data) listener(data);
  }

  paste(text) {
    this.type(text.replace(/\r?\n/g, '\r'));
  }

  setTitle(title) {
    for (const listener of this.listeners.title) listener(title);
  }

  resize(cols, rows) {
    if (cols === this.cols && rows === this.rows) return;
    Object.assign(this, { cols, rows });
    for (const listener of this.listeners.resize) listener({ cols, rows });
  }

  dispose() {
    this.disposed = true;
  }
}

// Cells of 8 by 16 pixels.
export class FitAddon {
  fit() {
    this.terminal.resize(Math.max(2, Math.floor(layout.width / 8)), Math.max(1, Math.floor(layout.height / 16)));
  }
}

const frames = new Map();
let lastFrame = 0;

export function runFrames() {
  const due = [...frames.values()];
  frames.clear();
  for (const callback of due) callback();
}

// Lets settled promises and queued frames run until the pane is quiet.
export async function settle() {
  for (let round = 0; round < 10; round += 1) {
    await new Promise((resolve) => setTimeout(resolve, 0));
    runFrames();
  }
}

export function installPage() {
  Terminal.instances.length = 0;
  host.reset();
  frames.clear();
  Object.assign(layout, { width: 640, height: 320 });
  vi.stubGlobal('requestAnimationFrame', (callback) => {
    lastFrame += 1;
    frames.set(lastFrame, callback);
    return lastFrame;
  });
  vi.stubGlobal('cancelAnimationFrame', (id) => frames.delete(id));
  vi.stubGlobal('ResizeObserver', class {
    observe() {}
    disconnect() {}
  });
  vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(() => ({ width: layout.width, height: layout.height }));
}
