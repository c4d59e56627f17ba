import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../src/host/index.js', async (importOriginal) => ({ ...await importOriginal(), invoke: vi.fn(), save: vi.fn() }));
vi.mock('../src/viewer/index.js', async (importOriginal) => ({
  ...await importOriginal(),
  renderFilePreview: vi.fn(async () => null),
  openPreviewWindow: vi.fn(),
}));

const { invoke, save } = await import('../src/host/index.js');
const { renderFilePreview, openPreviewWindow } = await import('../src/viewer/index.js');
const { conversationState } = await import('../src/chat/session-state.js');
const { setLocale, t } = await import('../src/i18n/index.js');
const { addArtifact, addedArtifactPaths, artifactsPaneHooks, clearArtifacts } = await import('../src/panel/artifacts/index.js');
const { artifactCategory } = await import('../src/panel/artifacts/categories.js');

const at = (hours, minutes = 0, dayOffset = 0) => new Date(2026, 2, 5 + dayOffset, hours, minutes).getTime();
const file = (name, timestamp, extra = {}) => ({ type: 'file', path: `/out/${name}`, filename: name, timestamp, ...extra });

let mounted = [];

function mountPane(id) {
  const body = document.createElement('div');
  document.body.append(body);
  artifactsPaneHooks.mount(body, { id, kind: 'artifacts' });
  mounted.push({ body, id });
  return body;
}

const show = (artifacts) => artifacts.reduce((done, artifact) => done.then(() => addArtifact(artifact, false)), Promise.resolve());
const texts = (root, selector) => [...root.querySelectorAll(selector)].map((node) => node.textContent);
const visibleNames = (root) => [...root.querySelectorAll('.artifact-item')].filter((item) => !item.hidden)
  .map((item) => item.querySelector('.artifact-name').textContent);

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(at(10));
  setLocale('en');
  conversationState.currentSession = 's1';
  document.body.innerHTML = '<button id="artifacts-toggle" class="active"></button><aside id="artifacts-panel" class="artifacts-panel"></aside>';
});

afterEach(() => {
  for (const { body, id } of mounted) artifactsPaneHooks.unmount(body, { id, kind: 'artifacts' }, 'closed');
  mounted = [];
  clearArtifacts(false);
  vi.useRealTimers();
  vi.clearAllMocks();
});

describe('category of an artifact', () => {
  it.each([
    [{ type: 'file', filename: 'Notes.MD' }, 'document'],
    [{ type: 'file', filename: 'Dockerfile' }, 'code'],
    [{ type: 'file', path: '/src/Makefile' }, 'code'],
    [{ type: 'file', path: 'C:\\img\\photo.JPEG' }, 'image'],
    [{ type: 'file', filename: 'sheet.xlsx', path: '/x/sheet.txt' }, 'data'],
    [{ type: 'file', filename: 'song.flac' }, 'media'],
    [{ type: 'file', filename: 'bundle.zip' }, 'other'],
    [{ type: 'file' }, 'other'],
    [{ type: 'code', filename: 'a.png' }, 'code'],
    [{ type: 'output', filename: 'a.py' }, 'other'],
  ])('%o is %s', (artifact, category) => {
    expect(artifactCategory(artifact)).toBe(category);
  });
});

describe('grouping of the artifact list', () => {
  it('files today by age and earlier days by date, newest first', async () => {
    const body = mountPane('artifacts-a-1');
    await show([file('b.md', at(8)), file('y.md', at(15, 0, -1)), file('a.md', at(9, 30)), file('c.md', at(6)), file('old.md', at(12, 0, -3))]);
    const groups = [...body.querySelectorAll('.artifact-date-group')];
    expect(groups.map((group) => group.dataset.date)).toEqual(['2026-03-05', '2026-03-04', '2026-03-02']);
    expect(texts(body, '.artifact-date-header')).toEqual(['Today', 'Yesterday', '3/2']);
    const today = groups[0];
    expect([...today.querySelectorAll('.artifact-sub-group')].map((group) => group.dataset.sub)).toEqual(['1h', '3h', 'earlier']);
    expect(texts(today, '.artifact-sub-header')).toEqual(['Last 1 hour', 'Last 3 hours', 'Earlier today']);
    expect(texts(today, '.artifact-name')).toEqual(['a.md', 'b.md', 'c.md']);
    expect(groups[1].querySelector(':scope > .artifact-item .artifact-name').textContent).toBe('y.md');
    expect(texts(today, '.artifact-time')).toEqual(['09:30', '08:00', '06:00']);
  });

  it('places an unstamped artifact as now but keeps 0 as its stamp, so later ones go before it', async () => {
    const body = mountPane('artifacts-a-1');
    await show([file('unstamped.txt', undefined), file('older.txt', at(9, 50)), file('newer.txt', at(9, 59))]);
    const items = [...body.querySelectorAll('[data-sub="1h"] .artifact-item')];
    expect(items.map((item) => item.dataset.timestamp)).toEqual([String(at(9, 59)), String(at(9, 50)), '0']);
    expect(items[2].querySelector('.artifact-time')).toBeNull();
  });

  it('fills a pane mounted later from the list', async () => {
    await show([file('a.md', at(9, 30)), file('b.md', at(8))]);
    expect(texts(mountPane('artifacts-late-1'), '.artifact-name')).toEqual(['a.md', 'b.md']);
  });
});

describe('items', () => {
  it.each([
    ['a code snippet of 12 characters', { type: 'code', language: 'python', content: 'print("hi")!' }, 'python', 'print("hi")!...', '💻', 'code'],
    ['a code snippet without language', { type: 'code', content: 'x'.repeat(80) }, 'Code', `${'x'.repeat(50)}...`, '💻', 'code'],
    ['an output result', { type: 'output', content: 'done' }, 'Output Result', 'done...', '📋', 'other'],
    ['an unknown type, shown as output', { type: 'note', content: '' }, 'Output Result', '...', '📋', 'other'],
  ])('%s', async (_, artifact, name, below, icon, category) => {
    const body = mountPane('artifacts-a-1');
    await addArtifact({ ...artifact, timestamp: at(9) }, false);
    const item = body.querySelector('.artifact-item');
    expect(item.querySelector('.artifact-name').textContent).toBe(name);
    expect(item.querySelector('.artifact-snippet').textContent).toBe(below);
    expect(item.querySelector('.artifact-icon').textContent).toBe(icon);
    expect(item.dataset.category).toBe(category);
    expect(item.querySelector('.artifact-action-btn')).toBeNull();
  });

  it('shows file names, paths and sizes as text, never as markup', async () => {
    const body = mountPane('artifacts-a-1');
    const name = '<img src=x onerror="window.hit=1">.png';
    await addArtifact({ type: 'file', path: `/tmp/${name}`, size: 1536, timestamp: at(9) }, false);
    expect(body.querySelector('img')).toBeNull();
    expect(body.querySelector('.artifact-name').textContent).toBe(name);
    expect(body.querySelector('.artifact-path').textContent).toBe(`/tmp/${name}`);
    expect(body.querySelector('.artifact-size').textContent).toBe('1.5 KB');
    expect(body.querySelector('.artifact-icon').textContent).toBe('🖼');
  });

  it('names a file by its last path segment, else as unknown', async () => {
    const body = mountPane('artifacts-a-1');
    await show([{ type: 'file', path: 'C:\\work\\report.pdf', timestamp: at(9) }, { type: 'file', timestamp: at(8) }]);
    expect(texts(body, '.artifact-name')).toEqual(['report.pdf', '未知文件']);
  });

  it('runs the file actions on the path without selecting the item', async () => {
    const body = mountPane('artifacts-a-1');
    await addArtifact(file('report.md', at(9)), false);
    save.mockResolvedValueOnce('/home/me/copy.md').mockResolvedValueOnce(null);
    const button = (action) => body.querySelector(`.artifact-action-btn[data-action="${action}"]`);
    expect([...body.querySelectorAll('.artifact-action-btn')].map((node) => node.dataset.action)).toEqual(['open', 'reveal', 'save-as']);
    button('open').click();
    button('reveal').click();
    button('save-as').click();
    await vi.waitFor(() => expect(invoke).toHaveBeenCalledWith('file_save_as', { sourcePath: '/out/report.md', destPath: '/home/me/copy.md' }));
    button('save-as').click();
    await vi.waitFor(() => expect(save).toHaveBeenCalledTimes(2));
    expect(save).toHaveBeenCalledWith({ defaultPath: 'report.md' });
    expect(invoke.mock.calls.map(([name]) => name).filter((name) => name.startsWith('file_'))).toEqual(['file_open', 'file_reveal', 'file_save_as']);
    expect(invoke).toHaveBeenCalledWith('file_open', { filePath: '/out/report.md' });
    expect(body.querySelector('.artifact-item.selected')).toBeNull();
  });

  it('shows each failed file action as a toast with the host reason', async () => {
    const body = mountPane('artifacts-a-1');
    await addArtifact(file('report.md', at(9)), false);
    invoke.mockImplementation(async (name) => {
      if (name.startsWith('file_')) throw `${name}: 文件不存在: /out/report.md`;
      return null;
    });
    save.mockResolvedValueOnce('/home/me/copy.md');
    for (const action of ['open', 'reveal', 'save-as']) body.querySelector(`.artifact-action-btn[data-action="${action}"]`).click();
    await vi.waitFor(() => expect(document.querySelectorAll('.plugin-toast-error')).toHaveLength(3));
    const toasts = [...document.querySelectorAll('.plugin-toast-error')].map((toast) => [
      toast.querySelector('.plugin-toast-title').textContent, toast.querySelector('li').textContent]);
    expect(toasts).toEqual(expect.arrayContaining([
      [t('files.open_failed'), 'file_open: 文件不存在: /out/report.md'],
      [t('files.reveal_failed'), 'file_reveal: 文件不存在: /out/report.md'],
      [t('files.save_as_failed'), 'file_save_as: 文件不存在: /out/report.md'],
    ]));
    document.getElementById('plugin-toast-container')?.remove();
    invoke.mockReset();
  });

  it('offers the canvas first for an image only', async () => {
    const body = mountPane('artifacts-a-1');
    await show([file('chart.PNG', at(9)), file('report.md', at(8))]);
    const actionsOf = (item) => [...item.querySelectorAll('.artifact-action-btn')].map((node) => node.dataset.action);
    const [image, text] = body.querySelectorAll('.artifact-item');
    expect(actionsOf(image)).toEqual(['canvas', 'open', 'reveal', 'save-as']);
    expect(actionsOf(text)).toEqual(['open', 'reveal', 'save-as']);
  });

  it('previews the selected artifact beside the list and opens a window on double click', async () => {
    const body = mountPane('artifacts-a-1');
    await show([file('report.md', at(9)), { type: 'code', content: 'a\nb', timestamp: at(8) }]);
    expect(body.querySelector('.artifact-preview-host .pane-preview-hint').textContent).toBe('Click an artifact to preview it here');
    const [fileItem, codeItem] = body.querySelectorAll('.artifact-item');
    fileItem.click();
    expect(fileItem.classList.contains('selected')).toBe(true);
    expect(renderFilePreview).toHaveBeenCalledWith(expect.any(HTMLElement), '/out/report.md');
    codeItem.click();
    expect(fileItem.classList.contains('selected')).toBe(false);
    expect(texts(body, '.artifact-preview-host .file-preview-line-numbers span')).toEqual(['1', '2']);
    fileItem.dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
    expect(openPreviewWindow).toHaveBeenCalledWith('/out/report.md');
  });
});

describe('filter tabs', () => {
  it('appear once two categories exist, with counts, and filter items but not headers', async () => {
    const body = mountPane('artifacts-a-1');
    await show([file('a.md', at(9, 30)), file('b.txt', at(8))]);
    const tabs = body.querySelector('.artifacts-filter-tabs');
    expect(tabs.classList.contains('visible')).toBe(false);
    expect(tabs.children).toHaveLength(0);

    await addArtifact(file('c.py', at(9, 45)), false);
    expect(tabs.classList.contains('visible')).toBe(true);
    expect(texts(tabs, '.artifacts-filter-tab')).toEqual(['📁 All(3)', '📝 Docs(2)', '💻 Code(1)']);
    expect(texts(tabs, '.tab-count')).toEqual(['(3)', '(2)', '(1)']);
    expect(tabs.querySelector('.active').dataset.category).toBe('all');

    tabs.querySelector('[data-category="code"]').click();
    expect(visibleNames(body)).toEqual(['c.py']);
    expect(tabs.querySelector('.active').dataset.category).toBe('code');
    expect([...body.querySelectorAll('.artifact-date-header, .artifact-sub-header')].every((header) => !header.hidden)).toBe(true);

    await addArtifact(file('d.md', at(9, 50)), false);
    expect(visibleNames(body)).toEqual(['c.py']);
    expect(tabs.querySelector('.active').dataset.category).toBe('code');
  });

  it('are kept per pane', async () => {
    const first = mountPane('artifacts-a-1');
    const second = mountPane('artifacts-b-2');
    await show([file('a.md', at(9)), file('c.py', at(8))]);
    first.querySelector('[data-category="document"]').click();
    await addArtifact(file('e.png', at(9, 10)), false);
    expect(visibleNames(first)).toEqual(['a.md']);
    expect(visibleNames(second)).toEqual(['e.png', 'a.md', 'c.py']);
  });
});

describe('a language change', () => {
  it('redraws headers, tabs and labels, keeping the filter and the selection', async () => {
    const body = mountPane('artifacts-a-1');
    await show([file('a.md', at(9, 30)), file('c.py', at(8))]);
    body.querySelector('[data-category="code"]').click();
    body.querySelector('.artifact-item:not([hidden])').click();
    setLocale('zh');
    expect(texts(body, '.artifact-date-header')).toEqual(['今天']);
    expect(texts(body, '.artifact-sub-header')).toEqual(['最近 1 小时', '最近 3 小时']);
    expect(body.querySelector('.artifacts-filter-tab.active').textContent).toBe('💻 代码(1)');
    expect(visibleNames(body)).toEqual(['c.py']);
    expect(body.querySelector('.artifact-item.selected .artifact-name').textContent).toBe('c.py');
  });
});

describe('clearing the list', () => {
  it('empties every pane and the path set, resets filters and collapses the panel', async () => {
    const body = mountPane('artifacts-a-1');
    await show([file('a.md', at(9)), file('c.py', at(8))]);
    body.querySelector('[data-category="code"]').click();
    body.querySelector('.artifact-item:not([hidden])').click();
    addedArtifactPaths.add('/out/a.md');

    clearArtifacts();
    expect(body.querySelector('.artifacts-list').children).toHaveLength(0);
    expect(body.querySelector('.artifacts-filter-tabs').classList.contains('visible')).toBe(false);
    expect(body.querySelector('.pane-preview-hint')).not.toBeNull();
    expect(addedArtifactPaths.size).toBe(0);
    expect(document.getElementById('artifacts-panel').classList.contains('collapsed')).toBe(true);
    expect(document.getElementById('artifacts-toggle').getAttribute('aria-pressed')).toBe('false');

    await show([file('x.md', at(9)), file('y.py', at(8)), file('z.py', at(7))]);
    expect(visibleNames(body)).toEqual(['x.md', 'y.py', 'z.py']);
  });

  it('leaves the panel as it is when asked not to collapse', () => {
    clearArtifacts(false);
    expect(document.getElementById('artifacts-panel').classList.contains('collapsed')).toBe(false);
  });
});
