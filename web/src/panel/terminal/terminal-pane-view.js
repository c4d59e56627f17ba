// One terminal pane: an emulator bound to one host shell at a time, with its toolbar and
// status line. The view outlives its place in the document, so a suspended pane keeps
// its shell and goes on receiving output.

import { Terminal } from '@xterm/xterm';
import { FitAddon } from '@xterm/addon-fit';
import '@xterm/xterm/css/xterm.css';
import { Channel, invoke } from '../../host/index.js';
import { t } from '../../i18n/index.js';
import { element } from '../../util/dom.js';
import { PANE_TITLE_CHANGED } from '../events.js';
import { emulatorOptions } from './emulator-options.js';
import { OutputFlow } from './output-flow.js';
import './terminal-pane.css';

const MIN_STAGE_PIXELS = 20;
const TITLE_LIMIT = 100;

function errorText(error) {
  return typeof error === 'string' ? error : String(error?.message ?? error);
}

// The host's start refusals that name a folder, in the interface's language.
const hostStartFailures = [
  ['Terminal directory does not exist or is not absolute: ', 'terminal.directory_unusable'],
];

function startFailureText(error) {
  const text = errorText(error);
  const known = hostStartFailures.find(([prefix]) => text.startsWith(prefix));
  return known ? t(known[1], text.slice(known[0].length)) : text;
}

// Which of the pane's own shortcuts a key-down is, if any; every other key belongs to the shell.
export function terminalShortcut(event, hasSelection) {
  if (event.type !== 'keydown') return null;
  const key = String(event.key ?? '').toLowerCase();
  const command = event.ctrlKey || event.metaKey;
  if (command && key === 'c' && (event.shiftKey || hasSelection)) return 'copy';
  if (key === 'v' && ((event.ctrlKey && event.shiftKey) || event.metaKey)) return 'paste';
  return null;
}

function button() {
  const node = element('button', 'terminal-pane-button');
  node.type = 'button';
  return node;
}

function firstCharacters(text, limit) {
  return Array.from(text).slice(0, limit).join('');
}

function announceTitle() {
  document.dispatchEvent(new CustomEvent(PANE_TITLE_CHANGED));
}

export class TerminalPaneView {
  // `fallbackDirectory` gives the start folder for a workspace that has none.
  constructor(cwd, scopeKey, workspaceReady, fallbackDirectory = () => undefined) {
    Object.assign(this, { cwd, scopeKey, workspaceReady, fallbackDirectory });
    this.id = null;
    this.shell = '';
    this.opened = false;
    this.visible = false;
    this.disposed = false;
    this.starting = false;
    this.attemptedStart = false;
    this.running = false;
    this.fitFrame = 0;
    this.focusAfterFit = false;
    this.generation = 0;
    this.inputQueue = Promise.resolve();
    this.statusKey = 'terminal.starting';
    this.statusArgs = [];
    this.title = '';
    this.buildElements();
    this.terminal = new Terminal(emulatorOptions);
    this.output = new OutputFlow(this.terminal);
    this.fit = new FitAddon();
    this.terminal.loadAddon(this.fit);
    this.wire();
    this.refreshChrome();
  }

  buildElements() {
    this.root = element('div', 'terminal-pane');
    const toolbar = element('div', 'terminal-pane-toolbar');
    this.directory = element('span', 'terminal-pane-directory');
    this.copyButton = button();
    this.pasteButton = button();
    this.clearButton = button();
    this.restartButton = button();
    this.buttonKeys = [
      [this.copyButton, 'terminal.copy'],
      [this.pasteButton, 'terminal.paste'],
      [this.clearButton, 'terminal.clear'],
      [this.restartButton, 'terminal.restart'],
    ];
    toolbar.append(this.directory, ...this.buttonKeys.map(([node]) => node));
    this.stage = element('div', 'terminal-pane-stage');
    this.status = element('div', 'terminal-pane-status');
    this.status.setAttribute('role', 'status');
    this.root.append(toolbar, this.stage, this.status);
  }

  wire() {
    const { terminal } = this;
    terminal.onData((data) => this.sendInput(data));
    terminal.onResize(({ cols, rows }) => {
      if (this.id !== null && this.running) this.resizeHost(this.id, cols, rows);
    });
    terminal.onTitleChange((title) => {
      this.title = firstCharacters(title, TITLE_LIMIT) || this.shell;
      announceTitle();
    });
    terminal.attachCustomKeyEventHandler((event) => {
      const shortcut = terminalShortcut(event, terminal.hasSelection());
      if (!shortcut) return true;
      event.preventDefault();
      if (shortcut === 'copy') this.copySelection();
      else this.paste();
      return false;
    });
    this.stage.addEventListener('keydown', (event) => event.stopPropagation());
    this.clearButton.addEventListener('click', () => {
      terminal.clear();
      terminal.focus();
    });
    this.copyButton.addEventListener('click', () => this.copySelection());
    this.pasteButton.addEventListener('click', () => this.paste());
    this.restartButton.addEventListener('click', () => this.start());
    this.resizeObserver = new ResizeObserver(() => this.scheduleFit());
    this.resizeObserver.observe(this.stage);
    this.onLocaleChange = () => this.refreshChrome();
    document.addEventListener('locale-changed', this.onLocaleChange);
  }

  attach(body) {
    body.appendChild(this.root);
    this.scheduleFit();
  }

  detach() {
    this.visible = false;
    this.terminal.blur();
    this.root.remove();
  }

  setVisible(visible) {
    this.visible = visible;
    if (visible) {
      this.focusAfterFit = true;
      this.scheduleFit();
    } else {
      this.terminal.blur();
    }
  }

  updateWorkspace(workspace, ready) {
    if (this.attemptedStart || this.disposed) return;
    if (workspace && workspace.scopeKey !== this.scopeKey) return;
    if (!workspace && !this.root.isConnected) return;
    if (workspace) this.cwd = workspace.directory || this.fallbackDirectory();
    this.workspaceReady = ready;
    this.refreshChrome();
    this.scheduleFit();
  }

  scheduleFit() {
    if (this.disposed || this.fitFrame) return;
    this.fitFrame = requestAnimationFrame(() => {
      this.fitFrame = 0;
      this.fitToStage();
    });
  }

  fitToStage() {
    if (!this.visible || !this.stage.isConnected) return;
    const { width, height } = this.stage.getBoundingClientRect();
    if (width < MIN_STAGE_PIXELS || height < MIN_STAGE_PIXELS) return;
    if (!this.opened) {
      this.terminal.open(this.stage);
      this.opened = true;
    }
    this.fit.fit();
    if (!this.attemptedStart && this.workspaceReady) this.start();
    if (this.focusAfterFit) {
      this.focusAfterFit = false;
      this.terminal.focus();
    }
  }

  refreshChrome() {
    this.directory.textContent = this.shell || t('panel.pane_terminal');
    this.directory.title = this.cwd || t('terminal.directory');
    for (const [node, key] of this.buttonKeys) {
      node.textContent = t(key);
      node.title = t(key);
    }
    this.restartButton.disabled = this.starting || !this.workspaceReady;
    this.pasteButton.disabled = !this.running;
    this.status.textContent = t(this.statusKey, ...this.statusArgs.map((arg) => (typeof arg === 'function' ? arg() : arg)));
    this.status.classList.toggle('terminal-pane-status-error', this.statusKey.endsWith('failed'));
  }

  setStatus(key, ...args) {
    this.statusKey = key;
    this.statusArgs = args;
    this.refreshChrome();
  }

  // Shows a failed call of the current shell; failures of an older or ended one are moot.
  reportIoFailure(id, error) {
    if (!this.disposed && this.id === id && this.running) this.setStatus('terminal.io_failed', errorText(error));
  }

  async resizeHost(id, cols, rows) {
    try {
      await invoke('terminal_resize', { id, cols, rows });
    } catch (error) {
      this.reportIoFailure(id, error);
    }
  }

  async start() {
    if (this.disposed || this.starting || !this.workspaceReady) return;
    this.attemptedStart = true;
    this.starting = true;
    this.running = false;
    const generation = ++this.generation;
    const previous = this.id;
    this.id = null;
    this.setStatus('terminal.starting');
    try {
      await this.createShell(previous, generation);
    } catch (error) {
      // Translated at each redraw, so a language change reaches the host's part too.
      if (!this.disposed) this.setStatus('terminal.start_failed', () => startFailureText(error));
    } finally {
      this.starting = false;
      if (!this.disposed) this.refreshChrome();
    }
  }

  async createShell(previous, generation) {
    if (previous !== null) {
      await invoke('terminal_close', { id: previous });
      if (this.disposed) return;
    }
    // Output of the old shell that the emulator has not taken yet is dropped with its screen.
    this.output.release();
    this.terminal.reset();
    this.output = new OutputFlow(this.terminal);
    const id = `terminal-${crypto.randomUUID()}`;
    this.id = id;
    const run = { exited: false };
    const channel = new Channel((message) => this.receive(message, generation, run));
    const { cols, rows } = this.terminal;
    const created = await invoke('terminal_create', { id, cwd: this.cwd || null, cols, rows, onEvent: channel });
    if (this.disposed || this.generation !== generation) {
      invoke('terminal_close', { id }).catch(() => {});
      return;
    }
    this.cwd = created.cwd;
    this.shell = created.shell;
    if (!this.title) this.title = created.shell;
    this.running = !run.exited;
    if (!run.exited) {
      this.setStatus('terminal.running', created.cwd);
      await this.resizeHost(id, this.terminal.cols, this.terminal.rows);
    }
    announceTitle();
    this.scheduleFit();
  }

  // Answers a data event with a promise that settles once the emulator has parsed it.
  receive(message, generation, run) {
    if (this.disposed || this.generation !== generation) return undefined;
    if (message?.kind === 'data') {
      if (!run.exited) this.running = true;
      return this.output.write(message.data instanceof Uint8Array ? message.data : Uint8Array.from(message.data));
    }
    if (message?.kind === 'exit') {
      run.exited = true;
      this.running = false;
      this.setStatus('terminal.exited', message.code ?? '—');
    } else {
      this.setStatus('terminal.io_failed', message?.message);
    }
    return undefined;
  }

  sendInput(data) {
    if (this.id === null || !this.running || this.disposed) return;
    const id = this.id;
    this.inputQueue = this.inputQueue.then(async () => {
      if (this.id !== id || !this.running || this.disposed) return;
      try {
        await invoke('terminal_write', { id, data });
      } catch (error) {
        this.reportIoFailure(id, error);
      }
    });
  }

  async copySelection() {
    const text = this.terminal.getSelection();
    if (!text) return;
    try {
      await navigator.clipboard.writeText(text);
    } catch (error) {
      this.setStatus('terminal.io_failed', errorText(error));
    }
  }

  async paste() {
    if (!this.running) return;
    try {
      const text = await navigator.clipboard.readText();
      if (this.disposed) return;
      this.terminal.paste(text);
      this.terminal.focus();
    } catch (error) {
      this.setStatus('terminal.io_failed', errorText(error));
    }
  }

  dispose() {
    if (this.disposed) return;
    this.disposed = true;
    this.running = false;
    this.generation += 1;
    this.resizeObserver.disconnect();
    if (this.fitFrame) cancelAnimationFrame(this.fitFrame);
    this.fitFrame = 0;
    document.removeEventListener('locale-changed', this.onLocaleChange);
    this.terminal.dispose();
    this.output.release();
    this.root.remove();
    if (this.id !== null) invoke('terminal_close', { id: this.id }).catch(() => {});
  }
}
