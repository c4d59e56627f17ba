// What flows into a running terminal pane: keystrokes in order, size changes, the
// clipboard shortcuts and buttons, and language switches.

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { deferred, host, installPage, layout, settle, Terminal } from './support/terminal-fakes.js';

vi.mock('../src/host/index.js', () => import('./support/terminal-fakes.js'));
vi.mock('@xterm/xterm', () => import('./support/terminal-fakes.js'));
vi.mock('@xterm/addon-fit', () => import('./support/terminal-fakes.js'));

const { createTerminalPaneProvider } = await import('../src/panel/terminal/index.js');
const { terminalShortcut } = await import('../src/panel/terminal/terminal-pane-view.js');
const { setLocale } = await import('../src/i18n/index.js');

const project = { scopeKey: 'session:s1', directory: '/work/project', directories: ['/work/project'] };

let clipboard;

async function runningPane() {
  const provider = createTerminalPaneProvider({ workspace: () => project });
  const pane = { id: 'terminal-a-1', kind: 'terminal' };
  const body = document.createElement('div');
  provider.mount(body, pane);
  document.body.appendChild(body);
  provider.onVisibilityChange(true, pane);
  await settle();
  const root = body.querySelector('.terminal-pane');
  return {
    terminal: Terminal.last(),
    id: host.lastCreate().args.id,
    send: (message) => host.lastCreate().args.onEvent.onmessage(message),
    status: () => root.querySelector('.terminal-pane-status'),
    button: (title) => [...root.querySelectorAll('.terminal-pane-button')].find((node) => node.title === title),
    stage: root.querySelector('.terminal-pane-stage'),
  };
}

const writes = () => host.callsOf('terminal_write').map((call) => call.args.data);
const keyDown = (key, modifiers = {}) => new KeyboardEvent('keydown', { key, cancelable: true, ...modifiers });

beforeEach(() => {
  setLocale('en');
  installPage();
  clipboard = { text: '', writeText: vi.fn(async (text) => { clipboard.text = text; }), readText: vi.fn(async () => clipboard.text) };
  vi.stubGlobal('navigator', { ...navigator, clipboard });
});

afterEach(() => {
  window.dispatchEvent(new Event('beforeunload'));
  document.body.replaceChildren();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe('input', () => {
  it('sends writes one at a time in input order and goes on after a refused write', async () => {
    const pane = await runningPane();
    const first = deferred();
    host.answers.terminal_write = ({ data }) => (data === 'a' ? first.promise : null);
    pane.terminal.type('a');
    pane.terminal.type('b');
    pane.terminal.type('c');
    await settle();
    expect(writes()).toEqual(['a']);
    first.reject('Input/output error');
    await settle();
    expect(writes()).toEqual(['a', 'b', 'c']);
    expect(pane.status().textContent).toBe('Terminal connection failed: Input/output error');
    expect(pane.status().classList.contains('terminal-pane-status-error')).toBe(true);
    expect(host.callsOf('terminal_write').every((call) => call.args.id === pane.id)).toBe(true);
  });

  it('drops queued input of a shell that ended before its turn', async () => {
    const pane = await runningPane();
    const first = deferred();
    host.answers.terminal_write = () => first.promise;
    pane.terminal.type('exit\r');
    await settle();
    pane.terminal.type('more');
    pane.send({ kind: 'exit', code: 0 });
    first.resolve(null);
    await settle();
    expect(writes()).toEqual(['exit\r']);
  });

  it('follows size changes of the pane while the shell runs and reports a refused resize', async () => {
    const pane = await runningPane();
    host.answers.terminal_resize = ({ cols }) => {
      if (cols === 50) throw 'Terminal is no longer running';
    };
    layout.width = 800;
    pane.terminal.resize(100, 20);
    await settle();
    expect(host.callsOf('terminal_resize').at(-1).args).toEqual({ id: pane.id, cols: 100, rows: 20 });
    pane.terminal.resize(50, 20);
    await settle();
    expect(pane.status().textContent).toBe('Terminal connection failed: Terminal is no longer running');

    pane.send({ kind: 'exit', code: 0 });
    const resizes = host.callsOf('terminal_resize').length;
    pane.terminal.resize(60, 10);
    expect(host.callsOf('terminal_resize')).toHaveLength(resizes);
  });

  it('keeps key presses inside the terminal away from the page', async () => {
    const pane = await runningPane();
    const pageKeys = vi.fn();
    document.addEventListener('keydown', pageKeys);
    pane.stage.appendChild(document.createElement('textarea')).dispatchEvent(new KeyboardEvent('keydown', { key: 'k', ctrlKey: true, bubbles: true }));
    expect(pageKeys).not.toHaveBeenCalled();
    document.removeEventListener('keydown', pageKeys);
  });
});

describe('clipboard', () => {
  it.each([
    ['Ctrl+C with a selection', keyDown('c', { ctrlKey: true }), true, 'copy'],
    ['Ctrl+C without a selection', keyDown('c', { ctrlKey: true }), false, null],
    ['Ctrl+Shift+C without a selection', keyDown('C', { ctrlKey: true, shiftKey: true }), false, 'copy'],
    ['Cmd+C with a selection', keyDown('c', { metaKey: true }), true, 'copy'],
    ['Ctrl+Shift+V', keyDown('V', { ctrlKey: true, shiftKey: true }), false, 'paste'],
    ['Cmd+V', keyDown('v', { metaKey: true }), false, 'paste'],
    ['Cmd+Shift+V', keyDown('V', { metaKey: true, shiftKey: true }), false, 'paste'],
    ['Ctrl+V', keyDown('v', { ctrlKey: true }), false, null],
    ['key-up of Ctrl+Shift+C', new KeyboardEvent('keyup', { key: 'c', ctrlKey: true, shiftKey: true }), true, null],
  ])('%s', (_, event, hasSelection, shortcut) => {
    expect(terminalShortcut(event, hasSelection)).toBe(shortcut);
  });

  it('copies the selection on its shortcut without passing the key to the shell', async () => {
    const pane = await runningPane();
    pane.terminal.selection = 'hello';
    const event = keyDown('c', { ctrlKey: true });
    expect(pane.terminal.keyHandler(event)).toBe(false);
    expect(event.defaultPrevented).toBe(true);
    await settle();
    expect(clipboard.text).toBe('hello');
    pane.terminal.selection = '';
    expect(pane.terminal.keyHandler(keyDown('c', { ctrlKey: true }))).toBe(true);
  });

  it('pastes clipboard text through the emulator into the shell, only while it runs', async () => {
    const pane = await runningPane();
    clipboard.text = 'echo one\necho two';
    expect(pane.terminal.keyHandler(keyDown('V', { ctrlKey: true, shiftKey: true }))).toBe(false);
    await settle();
    expect(writes()).toEqual(['echo one\recho two']);
    expect(pane.terminal.focused).toBe(true);

    pane.send({ kind: 'exit', code: 0 });
    await settle();
    expect(pane.button('Paste').disabled).toBe(true);
    pane.button('Paste').click();
    await settle();
    expect(clipboard.readText).toHaveBeenCalledTimes(1);
  });

  it('shows a clipboard failure in the status line', async () => {
    const pane = await runningPane();
    clipboard.readText = async () => { throw new Error('Read permission denied.'); };
    pane.button('Paste').click();
    await settle();
    expect(pane.status().textContent).toBe('Terminal connection failed: Read permission denied.');
    pane.terminal.selection = 'x';
    clipboard.writeText = async () => { throw new Error('Write permission denied.'); };
    pane.button('Copy selection').click();
    await settle();
    expect(pane.status().textContent).toBe('Terminal connection failed: Write permission denied.');
  });
});

describe('toolbar', () => {
  it('clears the display and re-reads its texts when the language changes', async () => {
    const pane = await runningPane();
    pane.button('Clear display').click();
    expect(pane.terminal.clears).toBe(1);
    expect(pane.terminal.focused).toBe(true);
    setLocale('zh');
    expect(pane.status().textContent).toBe('运行中 · /work/project');
    expect(pane.button('清空显示')).toBeDefined();
    expect(pane.button('重新启动').textContent).toBe('重新启动');
  });
});
