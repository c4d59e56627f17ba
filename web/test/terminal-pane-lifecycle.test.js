// The terminal pane's shell lifecycle against a fake host: when a shell starts, what its
// messages do, restart, suspension, closing and the page's unload.

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { deferred, host, installPage, layout, settle, Terminal } from './support/terminal-fakes.js';

vi.mock('../src/host/index.js', () => import('./support/terminal-fakes.js'));
vi.mock('@xterm/xterm', () => import('./support/terminal-fakes.js'));
vi.mock('@xterm/addon-fit', () => import('./support/terminal-fakes.js'));

const { createTerminalPaneProvider } = await import('../src/panel/terminal/index.js');
const { setLocale } = await import('../src/i18n/index.js');

const project = { scopeKey: 'session:s1', projectId: 'p1', directory: '/work/project', directories: ['/work/project'] };

// Mounts a pane the way the side panel does: mount, attach the body, then show it.
function openPane(provider, { id = 'terminal-a-1', visible = true } = {}) {
  const pane = { id, kind: 'terminal' };
  const body = document.createElement('div');
  provider.mount(body, pane);
  document.body.appendChild(body);
  if (visible) provider.onVisibilityChange(true, pane);
  const root = body.querySelector('.terminal-pane');
  return {
    pane,
    body,
    root,
    status: () => root.querySelector('.terminal-pane-status'),
    directory: () => root.querySelector('.terminal-pane-directory'),
    button: (title) => [...root.querySelectorAll('.terminal-pane-button')].find((node) => node.title === title),
  };
}

function channelOf(call) {
  return (message) => call.args.onEvent.onmessage(message);
}

const workspaceChanged = () => document.dispatchEvent(new Event('kestrine:panel-workspace-changed'));

beforeEach(() => {
  setLocale('en');
  installPage();
});

afterEach(() => {
  window.dispatchEvent(new Event('beforeunload'));
  document.body.replaceChildren();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe('first start', () => {
  it('starts once the pane is shown at a usable size, in the project folder, at the fitted size', async () => {
    layout.width = 10;
    const provider = createTerminalPaneProvider({ workspace: () => project });
    const view = openPane(provider, { visible: false });
    await settle();
    expect(host.calls).toEqual([]);
    provider.onVisibilityChange(true, view.pane);
    await settle();
    expect(host.calls).toEqual([]);
    expect(Terminal.last().opened).toBe(null);

    layout.width = 640;
    provider.onVisibilityChange(false, view.pane);
    provider.onVisibilityChange(true, view.pane);
    await settle();
    const create = host.lastCreate();
    expect(create.args).toMatchObject({ cwd: '/work/project', cols: 80, rows: 20 });
    expect(create.args.id).toMatch(/^terminal-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/);
    expect(Terminal.last().opened).toBe(view.root.querySelector('.terminal-pane-stage'));
    expect(Terminal.last().focused).toBe(true);
    expect(host.calls.map((call) => call.name)).toEqual(['terminal_create', 'terminal_resize']);
    expect(host.calls[1].args).toEqual({ id: create.args.id, cols: 80, rows: 20 });
    expect(view.status().textContent).toBe('Running · /work/project');
    expect(view.directory().textContent).toBe('bash');
    expect(view.directory().title).toBe('/work/project');
    expect(provider.title(view.pane)).toBe('bash');
    expect(view.button('Paste').disabled).toBe(false);
  });

  it('builds the emulator with the pane colours and font', () => {
    openPane(createTerminalPaneProvider({ workspace: () => project }));
    expect(Terminal.last().options).toEqual({
      cursorBlink: true,
      fontSize: 13,
      fontFamily: 'Cascadia Code, Consolas, Menlo, monospace',
      scrollback: 5000,
      allowProposedApi: false,
      theme: { background: '#16181d', foreground: '#e4e7ed', cursor: '#b6c2ff', selectionBackground: '#465377' },
    });
  });

  it('asks for the home folder when the workspace has none and shows the folder the host chose', async () => {
    const view = openPane(createTerminalPaneProvider({ workspace: () => ({ scopeKey: 'draft:none', directories: [] }) }));
    await settle();
    expect(host.lastCreate().args.cwd).toBe(null);
    expect(view.status().textContent).toBe('Running · /home/tester');
  });

  it('uses the initial directory only for a workspace without a folder', async () => {
    let current = { scopeKey: 'draft:none', directories: [] };
    const provider = createTerminalPaneProvider({ workspace: () => current, initialDirectory: () => '/srv/start' });
    openPane(provider);
    await settle();
    expect(host.lastCreate().args.cwd).toBe('/srv/start');
    current = { ...project, scopeKey: 'draft:none' };
    openPane(provider, { id: 'terminal-b-2' });
    await settle();
    expect(host.lastCreate().args.cwd).toBe('/work/project');
  });

  it('waits for a ready workspace, follows its folder until the start and keeps it afterwards', async () => {
    let ready = false;
    let current = { scopeKey: 'session:s1', directories: [] };
    const provider = createTerminalPaneProvider({ workspace: () => current, ready: () => ready });
    const view = openPane(provider);
    await settle();
    expect(host.calls).toEqual([]);
    expect(view.status().textContent).toBe('Starting terminal…');
    expect(view.button('Restart').disabled).toBe(true);

    current = { ...project, scopeKey: 'session:other', directory: '/elsewhere' };
    ready = true;
    workspaceChanged();
    await settle();
    expect(host.calls).toEqual([]);

    current = project;
    workspaceChanged();
    await settle();
    expect(host.lastCreate().args.cwd).toBe('/work/project');

    current = { ...project, directory: '/moved' };
    workspaceChanged();
    view.button('Restart').click();
    await settle();
    expect(host.lastCreate().args.cwd).toBe('/work/project');
  });

  it('shows a failed start in the error colour and tries again on Restart', async () => {
    host.answers.terminal_create = () => { throw 'Terminal directory does not exist or is not absolute: /gone'; };
    const view = openPane(createTerminalPaneProvider({ workspace: () => project }));
    await settle();
    expect(view.status().textContent).toBe('Could not start terminal: the starting folder does not exist or is not an absolute path: /gone');
    expect(view.status().classList.contains('terminal-pane-status-error')).toBe(true);
    setLocale('zh');
    try {
      expect(view.status().textContent).toBe('终端启动失败：起始目录不存在或不是绝对路径：/gone');
    } finally {
      setLocale('en');
    }
    expect(view.button('Restart').disabled).toBe(false);
    const failedId = host.lastCreate().args.id;

    delete host.answers.terminal_create;
    view.button('Restart').click();
    await settle();
    expect(host.calls.slice(1, 3).map((call) => [call.name, call.args.id === failedId])).toEqual([
      ['terminal_close', true],
      ['terminal_create', false],
    ]);
    expect(view.status().classList.contains('terminal-pane-status-error')).toBe(false);
  });
});

describe('shell output', () => {
  it('writes output that arrives before and after the create answer, decoding across messages', async () => {
    const answer = deferred();
    host.answers.terminal_create = () => answer.promise;
    const view = openPane(createTerminalPaneProvider({ workspace: () => project }));
    await settle();
    const send = channelOf(host.lastCreate());
    send({ kind: 'data', data: [0x63, 0x61, 0x66, 0xc3] });
    answer.resolve({ cwd: '/work/project', shell: 'zsh' });
    await settle();
    send({ kind: 'data', data: [0xa9, 0x0d, 0x0a] });
    expect(Terminal.last().text()).toBe('café\r\n');
    expect(view.status().textContent).toBe('Running · /work/project');
  });

  it.each([
    [0, 'Process exited (0)'],
    [130, 'Process exited (130)'],
    [null, 'Process exited (—)'],
  ])('shows exit code %s, drops later input and disables paste', async (code, text) => {
    const view = openPane(createTerminalPaneProvider({ workspace: () => project }));
    await settle();
    channelOf(host.lastCreate())({ kind: 'exit', code });
    await settle();
    expect(view.status().textContent).toBe(text);
    expect(view.button('Paste').disabled).toBe(true);
    Terminal.last().type('ls\r');
    await settle();
    expect(host.callsOf('terminal_write')).toEqual([]);
  });

  it('answers each data event once the emulator has parsed it, and every open one when the pane closes', async () => {
    const provider = createTerminalPaneProvider({ workspace: () => project });
    const view = openPane(provider);
    await settle();
    const send = channelOf(host.lastCreate());
    Terminal.last().holdParsing = true;
    const settled = [];
    const answers = [[0x61], [0x62], [0x63]].map((data, index) => {
      const answer = send({ kind: 'data', data });
      answer.then(() => settled.push(index));
      return answer;
    });
    await settle();
    expect(settled).toEqual([]);
    Terminal.last().parse(1);
    await settle();
    expect(settled).toEqual([0]);
    expect(send({ kind: 'exit', code: 0 })).toBeUndefined();
    provider.unmount(view.body, view.pane, 'closed');
    await Promise.all(answers);
    expect(settled).toEqual([0, 1, 2]);
    expect(send({ kind: 'data', data: [0x64] })).toBeUndefined();
  });

  it('joins the events that arrive while the emulator parses into writes of at most 128 KiB, in order', async () => {
    openPane(createTerminalPaneProvider({ workspace: () => project }));
    await settle();
    const send = channelOf(host.lastCreate());
    const chunk = (byte, size) => Array(size).fill(byte);
    Terminal.last().holdParsing = true;
    [chunk(0x30, 10), chunk(0x31, 60_000), chunk(0x32, 60_000), chunk(0x33, 60_000), chunk(0x34, 5)].forEach((data) => send({ kind: 'data', data }));
    const terminal = Terminal.last();
    expect(terminal.writeSizes).toEqual([10]);
    terminal.parse();
    expect(terminal.writeSizes).toEqual([10, 120_000, 60_005]);
    expect(terminal.unparsed).toHaveLength(1);
    expect(terminal.text()).toBe(['0'.repeat(10), '1'.repeat(60_000), '2'.repeat(60_000), '3'.repeat(60_000), '44444'].join(''));
  });

  it('stays ended when the exit arrives before the create answer', async () => {
    const answer = deferred();
    host.answers.terminal_create = () => answer.promise;
    const view = openPane(createTerminalPaneProvider({ workspace: () => project }));
    await settle();
    channelOf(host.lastCreate())({ kind: 'exit', code: 2 });
    answer.resolve({ cwd: '/work/project', shell: 'sh' });
    await settle();
    expect(view.status().textContent).toBe('Process exited (2)');
    expect(host.callsOf('terminal_resize')).toEqual([]);
  });

  it('shows a read error of the host in the error colour', async () => {
    const view = openPane(createTerminalPaneProvider({ workspace: () => project }));
    await settle();
    channelOf(host.lastCreate())({ kind: 'error', message: 'Input/output error' });
    expect(view.status().textContent).toBe('Terminal connection failed: Input/output error');
    expect(view.status().classList.contains('terminal-pane-status-error')).toBe(true);
  });

  it('takes the tab text from the window title, at most 100 characters, else the shell name', async () => {
    const provider = createTerminalPaneProvider({ workspace: () => project });
    const view = openPane(provider);
    const changes = vi.fn();
    document.addEventListener('kestrine:pane-title-changed', changes);
    expect(provider.title(view.pane)).toBe('Terminal');
    await settle();
    Terminal.last().setTitle('x'.repeat(120));
    expect(provider.title(view.pane)).toBe('x'.repeat(100));
    Terminal.last().setTitle('');
    expect(provider.title(view.pane)).toBe('bash');
    expect(changes).toHaveBeenCalledTimes(3);
    document.removeEventListener('kestrine:pane-title-changed', changes);
  });
});

describe('restart', () => {
  it('closes the old shell first, resets the screen and ignores the old shell from then on', async () => {
    const view = openPane(createTerminalPaneProvider({ workspace: () => project }));
    await settle();
    const first = host.lastCreate();
    channelOf(first)({ kind: 'data', data: [0x6f, 0x6c, 0x64] });
    const closing = deferred();
    host.answers.terminal_close = () => closing.promise;
    view.button('Restart').click();
    expect(view.button('Restart').disabled).toBe(true);
    expect(view.status().textContent).toBe('Starting terminal…');
    await settle();
    expect(host.callsOf('terminal_create')).toHaveLength(1);
    closing.resolve(null);
    await settle();

    const second = host.lastCreate();
    expect(host.callsOf('terminal_close').map((call) => call.args.id)).toEqual([first.args.id]);
    expect(second.args.id).not.toBe(first.args.id);
    expect(Terminal.last().resets).toBe(2);
    channelOf(first)({ kind: 'data', data: [0x6c, 0x61, 0x74, 0x65] });
    channelOf(first)({ kind: 'exit', code: 1 });
    channelOf(second)({ kind: 'data', data: [0x6e, 0x65, 0x77] });
    expect(Terminal.last().text()).toBe('new');
    expect(view.status().textContent).toBe('Running · /work/project');
  });

  it('drops the old shell\'s output the emulator has not taken yet and settles its events', async () => {
    const view = openPane(createTerminalPaneProvider({ workspace: () => project }));
    await settle();
    const send = channelOf(host.lastCreate());
    const terminal = Terminal.last();
    terminal.holdParsing = true;
    const answers = [[0x61], [0x62]].map((data) => send({ kind: 'data', data }));
    view.button('Restart').click();
    await Promise.all(answers);
    await settle();
    terminal.holdParsing = false;
    terminal.parse();
    channelOf(host.lastCreate())({ kind: 'data', data: [0x6e] });
    expect(terminal.text()).toBe('n');
  });
});

describe('suspending and closing', () => {
  it('keeps a suspended pane\'s shell and output, and re-attaches the same view', async () => {
    const provider = createTerminalPaneProvider({ workspace: () => project });
    const view = openPane(provider);
    await settle();
    provider.onVisibilityChange(false, view.pane);
    provider.unmount(view.body, view.pane, 'suspended');
    channelOf(host.lastCreate())({ kind: 'data', data: [0x68, 0x69] });
    expect(view.root.isConnected).toBe(false);
    expect(host.callsOf('terminal_close')).toEqual([]);

    const again = openPane(provider);
    expect(again.root).toBe(view.root);
    await settle();
    expect(Terminal.instances).toHaveLength(1);
    expect(Terminal.last().text()).toBe('hi');
    expect(host.callsOf('terminal_create')).toHaveLength(1);
  });

  it('closes the shell of a closed pane and leaves the other pane running', async () => {
    const provider = createTerminalPaneProvider({ workspace: () => project });
    const one = openPane(provider, { id: 'terminal-a-1' });
    const two = openPane(provider, { id: 'terminal-b-2' });
    await settle();
    const [first, second] = host.callsOf('terminal_create').map((call) => call.args.id);
    expect(first).not.toBe(second);
    provider.unmount(one.body, one.pane, 'closed');
    expect(host.callsOf('terminal_close').map((call) => call.args.id)).toEqual([first]);
    expect(one.root.isConnected).toBe(false);
    expect(Terminal.instances[0].disposed).toBe(true);
    Terminal.instances[1].type('pwd\r');
    await settle();
    expect(host.callsOf('terminal_write').map((call) => call.args)).toEqual([{ id: second, data: 'pwd\r' }]);
    expect(two.status().textContent).toBe('Running · /work/project');
  });

  it('closes a shell whose create was still running when the pane was closed', async () => {
    const answer = deferred();
    host.answers.terminal_create = () => answer.promise;
    const provider = createTerminalPaneProvider({ workspace: () => project });
    const view = openPane(provider);
    await settle();
    provider.unmount(view.body, view.pane, 'closed');
    const id = host.lastCreate().args.id;
    answer.resolve({ cwd: '/work/project', shell: 'bash' });
    await settle();
    expect(host.callsOf('terminal_close').map((call) => call.args.id)).toEqual([id, id]);
    expect(host.callsOf('terminal_resize')).toEqual([]);
  });

  it('closes every shell when the page unloads and stops hearing workspace changes', async () => {
    let ready = false;
    const provider = createTerminalPaneProvider({ workspace: () => project, ready: () => ready });
    openPane(provider, { id: 'terminal-a-1' });
    ready = true;
    workspaceChanged();
    openPane(provider, { id: 'terminal-b-2' });
    await settle();
    const ids = host.callsOf('terminal_create').map((call) => call.args.id);
    window.dispatchEvent(new Event('beforeunload'));
    expect(host.callsOf('terminal_close').map((call) => call.args.id).sort()).toEqual([...ids].sort());
    workspaceChanged();
    await settle();
    expect(host.callsOf('terminal_create')).toHaveLength(2);
  });
});
