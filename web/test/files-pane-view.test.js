import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeIntersectionObservers } from './support/fake-intersection-observer.js';

// A fake host: folders held in memory, answered like the host's `dir_list`; a gate on a
// path holds its answer until the test opens it.
const host = vi.hoisted(() => {
  const state = {
    folders: new Map(),
    gates: new Map(),
    calls: [],
    home: '/home/me',
    homeError: null,
    join: (folder, name) => (folder.endsWith('/') ? `${folder}${name}` : `${folder}/${name}`),
    parentOf(path) {
      const trimmed = path.replace(/\/+$/, '');
      if (trimmed === '') return null;
      const cut = trimmed.lastIndexOf('/');
      return cut < 0 ? '' : trimmed.slice(0, cut) || '/';
    },
    listing(path, showHidden) {
      const entries = state.folders.get(path);
      if (!entries) throw `目录不存在: ${path}`;
      const visible = entries.filter((entry) => showHidden || !entry.name.startsWith('.'));
      return {
        path,
        parent: state.parentOf(path),
        entries: visible.slice(0, 2000).map((entry) => ({
          name: entry.name,
          path: state.join(path, entry.name),
          is_dir: Boolean(entry.dir),
          size: entry.dir ? 0 : entry.size ?? 10,
          modified: null,
          is_hidden: entry.name.startsWith('.'),
        })),
        total: visible.length,
        truncated: visible.length > 2000,
      };
    },
    gate(path) {
      let open;
      const promise = new Promise((resolve) => { open = resolve; });
      state.gates.set(path, promise);
      return () => {
        state.gates.delete(path);
        open();
      };
    },
    async invoke(cmd, args) {
      state.calls.push({ cmd, args });
      const gate = state.gates.get(args.dirPath ?? args.filePath);
      if (gate) await gate;
      if (cmd === 'dir_list') return state.listing(args.dirPath, args.showHidden);
      return null;
    },
  };
  return state;
});

vi.mock('../src/host/index.js', () => ({
  invoke: (cmd, args) => host.invoke(cmd, args),
  homeDir: async () => {
    if (host.homeError) throw host.homeError;
    return host.home;
  },
}));

vi.mock('../src/viewer/index.js', () => ({
  renderFilePreview: vi.fn(async (element, path) => {
    const gate = host.gates.get(`preview:${path}`);
    if (gate) await gate;
    element.textContent = `preview of ${path}`;
    return { size: 1 };
  }),
  releasePreviewResources: vi.fn(),
  getFileEmoji: (name) => (name.endsWith('.md') ? '📝' : '📄'),
  formatOptionalFileSize: (size) => (size == null ? '' : `${size} B`),
}));

const { createFilesPaneProvider } = await import('../src/panel/files/index.js');
const { encodeWorkspaceDirectory } = await import('../src/panel/workspace.js');
const { acquirePanelOverlay, onPanelOverlayChange, releasePanelOverlay } = await import('../src/panel/overlay.js');
const { filesPaneIcon } = await import('../src/panel/icons.js');
const { t, setLocale } = await import('../src/i18n/index.js');
const viewer = await import('../src/viewer/index.js');

const project = { scopeKey: 'session:s1', projectId: 'p1', directory: '/work/app', directories: ['/work/app'] };
const otherProject = { scopeKey: 'session:s2', projectId: 'p2', directory: '/other', directories: ['/other'] };

let currentWorkspace;
let provider;
let mountedPanes;
let titleChanges;
const countTitleChange = () => { titleChanges += 1; };

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

function mountPane(id = 'files-1') {
  const body = document.createElement('div');
  document.body.appendChild(body);
  const pane = { id, kind: 'files' };
  provider.mount(body, pane);
  mountedPanes.push({ body, pane });
  return { body, pane };
}

function unmountPane({ body, pane }) {
  provider.unmount(body, pane, 'closed');
  mountedPanes = mountedPanes.filter((entry) => entry.body !== body);
}

const rows = (body) => [...body.querySelectorAll('.file-pane-row')];
const rowNames = (body) => rows(body).map((row) => row.querySelector('.file-pane-row-name').textContent);
const row = (body, name) => rows(body).find((item) => item.querySelector('.file-pane-row-name').textContent === name);
const crumb = (body) => body.querySelector('.file-pane-crumb');
const buttons = (body) => {
  const [up, copy, open, reveal, hidden, refresh] = body.querySelectorAll('.file-pane-btn');
  return { up, copy, open, reveal, hidden, refresh };
};
const listNote = (body) => body.querySelector('.file-pane-list .file-pane-empty')?.textContent;
const viewerText = (body) => body.querySelector('.file-pane-viewer').textContent;
const listCalls = () => host.calls.filter((call) => call.cmd === 'dir_list').map((call) => call.args.dirPath);
const storedFolder = (id = 'files-1') => localStorage.getItem(`kestrine-files-pane-dir:${id}`);

beforeEach(() => {
  localStorage.clear();
  host.folders = new Map([
    ['/work/app', [{ name: 'src', dir: true }, { name: '.env' }, { name: 'README.md', size: 2048 }]],
    ['/work/app/src', [{ name: 'main.js', size: 5 }]],
    ['/work', [{ name: 'app', dir: true }]],
    ['/other', [{ name: 'notes.txt' }]],
    ['/home/me', [{ name: 'Desktop', dir: true }]],
  ]);
  host.gates.clear();
  host.calls = [];
  host.home = '/home/me';
  host.homeError = null;
  currentWorkspace = project;
  provider = createFilesPaneProvider({ workspace: () => currentWorkspace });
  mountedPanes = [];
  titleChanges = 0;
  document.addEventListener('kestrine:pane-title-changed', countTitleChange);
  viewer.renderFilePreview.mockClear();
  viewer.releasePreviewResources.mockClear();
});

afterEach(() => {
  for (const entry of [...mountedPanes]) unmountPane(entry);
  document.removeEventListener('kestrine:pane-title-changed', countTitleChange);
  document.body.replaceChildren();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('the provider record', () => {
  it('is a files kind offered in the add menu, not a singleton', () => {
    expect(provider).toMatchObject({ kind: 'files', icon: filesPaneIcon, titleKey: 'panel.pane_files', singleton: false });
    expect(provider.showInAddMenu).toBeUndefined();
    expect(provider.onVisibilityChange).toBeUndefined();
  });

  it('falls back to an initial directory when there is no workspace', async () => {
    provider = createFilesPaneProvider({ initialDirectory: () => '/other' });
    const { body } = mountPane();
    await settle();
    expect(listCalls()).toEqual(['/other']);
    expect(rowNames(body)).toEqual(['notes.txt']);
  });
});

describe('listing and browsing', () => {
  it('lists the workspace folder with names as text and remembers the folder per pane', async () => {
    host.folders.set('/work/app', [
      { name: 'src', dir: true },
      { name: '<img src=x onerror="window.hit=1">.md', size: 2048 },
    ]);
    const { body, pane } = mountPane();
    await settle();
    expect(host.calls[0]).toEqual({ cmd: 'dir_list', args: { dirPath: '/work/app', showHidden: false } });
    const [folder, file] = rows(body);
    expect(folder.classList.contains('is-dir')).toBe(true);
    expect(folder.dataset.path).toBe('/work/app/src');
    expect(folder.title).toBe('/work/app/src');
    expect([...folder.children].map((child) => child.textContent)).toEqual(['📁', 'src', '']);
    expect([...file.children].map((child) => child.textContent)).toEqual(['📝', '<img src=x onerror="window.hit=1">.md', '2048 B']);
    expect(body.querySelector('img')).toBeNull();
    expect(crumb(body).textContent).toBe('/work/app');
    expect(crumb(body).title).toBe('/work/app');
    expect(storedFolder()).toBe(encodeWorkspaceDirectory(project, '/work/app'));
    expect(provider.title(pane)).toBe('app');
    expect(titleChanges).toBeGreaterThanOrEqual(2);
    expect(viewerText(body)).toBe(t('files.preview_hint'));
  });

  it('browses into a folder and back up, and previews a file on its row', async () => {
    const { body, pane } = mountPane();
    await settle();
    row(body, 'src').click();
    await settle();
    expect(rowNames(body)).toEqual(['main.js']);
    expect(provider.title(pane)).toBe('src');
    expect(storedFolder()).toBe(encodeWorkspaceDirectory(project, '/work/app/src'));
    buttons(body).up.click();
    await settle();
    expect(crumb(body).textContent).toBe('/work/app');
    row(body, 'README.md').click();
    await settle();
    expect(viewer.renderFilePreview).toHaveBeenCalledWith(expect.any(HTMLElement), '/work/app/README.md');
    expect(viewerText(body)).toBe('preview of /work/app/README.md');
    expect(rows(body).filter((item) => item.classList.contains('selected')).map((item) => item.dataset.path)).toEqual(['/work/app/README.md']);
    buttons(body).open.click();
    buttons(body).reveal.click();
    expect(host.calls.slice(-2)).toEqual([
      { cmd: 'file_open', args: { filePath: '/work/app/README.md' } },
      { cmd: 'file_reveal', args: { filePath: '/work/app/README.md' } },
    ]);
    buttons(body).refresh.click();
    await settle();
    expect(viewerText(body)).toBe(t('files.preview_hint'));
    expect(body.querySelector('.file-pane-row.selected')).toBeNull();
  });

  it('shows an empty folder and a truncated one with their notes', async () => {
    host.folders.set('/work/app', []);
    const { body } = mountPane();
    await settle();
    expect(listNote(body)).toBe(t('files.empty'));
    host.folders.set('/work/app', Array.from({ length: 2500 }, (_, index) => ({ name: `file-${index}` })));
    buttons(body).refresh.click();
    await settle();
    expect(rows(body)).toHaveLength(2000);
    expect(body.querySelector('.file-pane-list').lastElementChild.textContent).toBe(t('files.truncated', 2000, 2500));
    expect(t('files.truncated', 2000, 2500)).toMatch(/2000.*2500/);
  });

  it('builds the cells of rows out of view when their block comes near, and their rows act before', async () => {
    const { observers, FakeIntersectionObserver } = fakeIntersectionObservers();
    vi.stubGlobal('IntersectionObserver', FakeIntersectionObserver);
    try {
      host.folders.set('/work/app', Array.from({ length: 200 }, (_, index) => ({ name: `file-${index}.md`, size: index })));
      const { body } = mountPane();
      await settle();
      const [observer] = observers;
      expect(observer.options.root).toBe(body.querySelector('.file-pane-list'));
      const blocks = [...body.querySelectorAll('.file-pane-row-block')];
      expect(blocks).toHaveLength(4);
      expect([...observer.targets]).toEqual(blocks.slice(1));
      const far = rows(body)[150];
      expect(far.children).toHaveLength(0);
      expect(far.textContent).toBe('file-150.md');
      expect(far.dataset.path).toBe('/work/app/file-150.md');

      far.dispatchEvent(new MouseEvent('click', { bubbles: true }));
      await settle();
      expect(viewerText(body)).toBe('preview of /work/app/file-150.md');
      expect(far.classList.contains('selected')).toBe(true);

      observer.callback([{ target: blocks[2], isIntersecting: true }, { target: blocks[3], isIntersecting: false }]);
      expect([...far.children].map((child) => child.textContent)).toEqual(['📝', 'file-150.md', '150 B']);
      expect(far.title).toBe('/work/app/file-150.md');
      expect(rows(body)[199].children).toHaveLength(0);
      expect([...observer.targets]).toEqual([blocks[1], blocks[3]]);

      far.querySelector('.file-pane-row-meta').dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 5, clientY: 5 }));
      document.querySelectorAll('.file-context-menu .panel-add-item')[2].click();
      expect(host.calls.at(-1)).toEqual({ cmd: 'file_open', args: { filePath: '/work/app/file-150.md' } });

      buttons(body).refresh.click();
      await settle();
      expect(observer.targets.size).toBe(0);
      expect(observers).toHaveLength(2);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('keeps the previous folder when a listing fails, so Up and Refresh still work', async () => {
    const { body } = mountPane();
    await settle();
    row(body, 'src').click();
    await settle();
    host.folders.delete('/work/app/src');
    buttons(body).refresh.click();
    await settle();
    expect(listNote(body)).toBe(t('files.load_failed', '目录不存在: /work/app/src'));
    expect(crumb(body).textContent).toBe('/work/app/src');
    expect(buttons(body).up.disabled).toBe(false);
    buttons(body).up.click();
    await settle();
    expect(rowNames(body)).toEqual(['src', 'README.md']);
  });
});

describe('the start folder', () => {
  it('ignores a folder remembered for another workspace and overwrites it', async () => {
    localStorage.setItem('kestrine-files-pane-dir:files-1', encodeWorkspaceDirectory(otherProject, '/other'));
    mountPane();
    await settle();
    expect(listCalls()).toEqual(['/work/app']);
    expect(storedFolder()).toBe(encodeWorkspaceDirectory(project, '/work/app'));
  });

  it('starts in the remembered folder of the same workspace', async () => {
    localStorage.setItem('kestrine-files-pane-dir:files-1', encodeWorkspaceDirectory(project, '/work/app/src'));
    const { body } = mountPane();
    await settle();
    expect(listCalls()).toEqual(['/work/app/src']);
    expect(rowNames(body)).toEqual(['main.js']);
  });

  it('falls back from a vanished folder to the workspace folder, then home, without an error', async () => {
    localStorage.setItem('kestrine-files-pane-dir:files-1', encodeWorkspaceDirectory(project, '/work/app/gone'));
    host.folders.delete('/work/app');
    const { body } = mountPane();
    await settle();
    expect(listCalls()).toEqual(['/work/app/gone', '/work/app', '/home/me']);
    expect(rowNames(body)).toEqual(['Desktop']);
    expect(listNote(body)).toBeUndefined();
  });

  it('lists a folder once when the remembered one differs only by separators', async () => {
    localStorage.setItem('kestrine-files-pane-dir:files-1', encodeWorkspaceDirectory(project, '/work\\app\\'));
    host.folders.delete('/work/app');
    mountPane();
    await settle();
    expect(listCalls()).toEqual(['/work\\app\\', '/home/me']);
  });

  it.each([
    ['the last listing failure', null, t('files.load_failed', '目录不存在: /home/me')],
    ['a failed home-folder query', 'no home', t('files.load_failed', 'no home')],
  ])('shows %s when every candidate fails and leaves the actions disabled', async (_, homeError, expected) => {
    host.folders.clear();
    host.homeError = homeError;
    const { body } = mountPane();
    await settle();
    expect(listNote(body)).toBe(expected);
    const { up, copy, open, reveal, refresh } = buttons(body);
    expect([up, copy, open, reveal].map((button) => button.disabled)).toEqual([true, true, true, true]);
    expect(crumb(body).textContent).toBe('…');
    const before = host.calls.length;
    refresh.click();
    await settle();
    expect(host.calls.length).toBe(before);
  });
});

describe('results that are no longer current', () => {
  it('drops a folder listing when a file is clicked before it arrives', async () => {
    const { body } = mountPane();
    await settle();
    const open = host.gate('/work/app/src');
    row(body, 'src').click();
    row(body, 'README.md').click();
    open();
    await settle();
    expect(crumb(body).textContent).toBe('/work/app');
    expect(rowNames(body)).toEqual(['src', 'README.md']);
    expect(viewerText(body)).toBe('preview of /work/app/README.md');
  });

  it('drops a pending listing when the workspace changes and loads the new one', async () => {
    const open = host.gate('/work/app');
    const { body } = mountPane();
    await settle();
    currentWorkspace = otherProject;
    document.dispatchEvent(new CustomEvent('kestrine:panel-workspace-changed'));
    await settle();
    open();
    await settle();
    expect(rowNames(body)).toEqual(['notes.txt']);
    expect(storedFolder()).toBe(encodeWorkspaceDirectory(otherProject, '/other'));
  });

  it('drops a listing that arrives after the workspace changed, before the pane heard of it', async () => {
    const open = host.gate('/work/app');
    const { body } = mountPane();
    await settle();
    currentWorkspace = otherProject;
    open();
    await settle();
    expect(rows(body)).toEqual([]);
    expect(storedFolder()).toBeNull();
  });

  it('ignores a workspace event that does not change the workspace', async () => {
    mountPane();
    await settle();
    currentWorkspace = { ...project, directory: '/work/app/', directories: ['/work/app/'] };
    document.dispatchEvent(new CustomEvent('kestrine:panel-workspace-changed'));
    await settle();
    expect(listCalls()).toEqual(['/work/app']);
  });

  it('releases a preview that finishes after a newer navigation', async () => {
    const { body } = mountPane();
    await settle();
    const open = host.gate('preview:/work/app/README.md');
    row(body, 'README.md').click();
    const element = viewer.renderFilePreview.mock.calls[0][0];
    row(body, 'src').click();
    await settle();
    viewer.releasePreviewResources.mockClear();
    open();
    await settle();
    expect(viewer.releasePreviewResources).toHaveBeenCalledWith(element);
    expect(element.isConnected).toBe(false);
    expect(rowNames(body)).toEqual(['main.js']);
  });

  it('drops everything that arrives after the pane was unmounted', async () => {
    const open = host.gate('/work/app');
    const entry = mountPane();
    await settle();
    unmountPane(entry);
    open();
    await settle();
    expect(entry.body.childElementCount).toBe(0);
    expect(storedFolder()).toBeNull();
    expect(provider.title(entry.pane)).toBe(t('panel.pane_files'));
    document.dispatchEvent(new CustomEvent('kestrine:panel-workspace-changed'));
    await settle();
    expect(listCalls()).toEqual(['/work/app']);
  });
});

describe('hidden entries', () => {
  it('are shown after the toggle in this pane, and in another pane only once it is mounted again', async () => {
    const first = mountPane('files-1');
    const second = mountPane('files-2');
    await settle();
    buttons(first.body).hidden.click();
    await settle();
    expect(localStorage.getItem('kestrine-files-pane-hidden')).toBe('1');
    expect(buttons(first.body).hidden.classList.contains('active')).toBe(true);
    expect(rowNames(first.body)).toEqual(['src', '.env', 'README.md']);
    expect(row(first.body, '.env').classList.contains('is-hidden-entry')).toBe(true);
    buttons(second.body).refresh.click();
    await settle();
    expect(rowNames(second.body)).toEqual(['src', 'README.md']);
    unmountPane(second);
    const again = mountPane('files-2');
    await settle();
    expect(rowNames(again.body)).toEqual(['src', '.env', 'README.md']);
    buttons(first.body).hidden.click();
    await settle();
    expect(localStorage.getItem('kestrine-files-pane-hidden')).toBe('0');
    expect(rowNames(first.body)).toEqual(['src', 'README.md']);
  });
});

describe('the row context menu', () => {
  let heard;
  let stopListening;

  beforeEach(() => {
    heard = [];
    stopListening = onPanelOverlayChange((open) => heard.push(open));
    Object.defineProperty(navigator, 'clipboard', { configurable: true, value: { writeText: vi.fn(async () => {}) } });
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function rect() {
      return this.classList.contains('file-context-menu') ? { width: 150, height: 100 } : { width: 0, height: 0 };
    });
    vi.stubGlobal('innerWidth', 1000);
    vi.stubGlobal('innerHeight', 800);
  });

  afterEach(() => {
    stopListening();
    vi.unstubAllGlobals();
    delete navigator.clipboard;
  });

  const rightClick = (target, x, y) => {
    const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: x, clientY: y });
    target.dispatchEvent(event);
    return event;
  };
  const menu = () => document.querySelector('.file-context-menu');

  it('opens inside the window edges, runs an item, and closes on the click', async () => {
    const { body } = mountPane();
    await settle();
    const event = rightClick(row(body, 'README.md'), 990, 790);
    expect(event.defaultPrevented).toBe(true);
    expect(menu().className).toBe('panel-add-menu file-context-menu');
    expect(menu().getAttribute('role')).toBe('menu');
    expect([menu().style.left, menu().style.top]).toEqual(['842px', '692px']);
    const items = [...menu().querySelectorAll('button.panel-add-item[role="menuitem"]')];
    expect(items.map((item) => item.textContent)).toEqual(
      ['files.copy_path', 'files.copy_name', 'preview.open', 'preview.show_in_folder'].map((key) => t(key)),
    );
    expect(heard).toEqual([true]);
    items[1].click();
    expect(navigator.clipboard.writeText).toHaveBeenCalledWith('README.md');
    expect(menu()).toBeNull();
    expect(heard).toEqual([true, false]);
    rightClick(row(body, 'src'), 10, 10);
    [...menu().querySelectorAll('button')][3].click();
    expect(host.calls.at(-1)).toEqual({ cmd: 'file_reveal', args: { filePath: '/work/app/src' } });
    expect(heard).toEqual([true, false, true, false]);
  });

  it('closes on Escape and on unmount, releasing the overlay once each time', async () => {
    const entry = mountPane();
    await settle();
    acquirePanelOverlay();
    rightClick(row(entry.body, 'src'), 100, 100);
    rightClick(row(entry.body, 'README.md'), 120, 120);
    expect(document.querySelectorAll('.file-context-menu')).toHaveLength(1);
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    expect(menu()).toBeNull();
    releasePanelOverlay();
    expect(heard).toEqual([true, false]);
    rightClick(row(entry.body, 'src'), 100, 100);
    unmountPane(entry);
    expect(menu()).toBeNull();
    expect(heard).toEqual([true, false, true, false]);
  });
});

describe('toolbar copy and language', () => {
  it('marks the copy button for a moment, and only logs a failed clipboard write', async () => {
    const writeText = vi.fn(async () => {});
    Object.defineProperty(navigator, 'clipboard', { configurable: true, value: { writeText } });
    const { body } = mountPane();
    await settle();
    vi.useFakeTimers();
    const { copy } = buttons(body);
    copy.click();
    await vi.advanceTimersByTimeAsync(0);
    expect(writeText).toHaveBeenCalledWith('/work/app');
    expect([copy.title, copy.classList.contains('copied')]).toEqual([t('common.copied'), true]);
    await vi.advanceTimersByTimeAsync(1200);
    expect([copy.title, copy.classList.contains('copied')]).toEqual([t('files.copy_path'), false]);
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    writeText.mockRejectedValueOnce(new Error('denied'));
    crumb(body).click();
    await vi.advanceTimersByTimeAsync(0);
    expect(warn).toHaveBeenCalledWith('[Files] Clipboard write failed:', expect.any(Error));
    expect(crumb(body).classList.contains('copied')).toBe(false);
    delete navigator.clipboard;
  });

  it('sets the tooltips again when the language changes', async () => {
    setLocale('zh');
    const { body } = mountPane();
    await settle();
    expect(buttons(body).up.title).toBe('上一级');
    setLocale('en');
    expect(buttons(body).up.title).toBe('Parent folder');
    expect(viewerText(body)).toBe('Select a file to preview it here');
    setLocale('zh');
  });
});
