import { beforeAll, describe, expect, it, vi } from 'vitest';
import { setLocale } from '../src/i18n/index.js';
import { hydrateLocalContent, localPathOf, readLocalImage } from '../src/chat/local-paths.js';
import { renderMarkdown } from '../src/markdown/index.js';

beforeAll(() => setLocale('en'));

describe('localPathOf', () => {
  it.each([
    ['C:\\Users\\a.txt', 'C:\\Users\\a.txt'],
    ['  `D:/x/y.md`  ', 'D:/x/y.md'],
    ['"/home/u/a b.txt"', '/home/u/a b.txt'],
    ['file:///C:/dir/a%20b.docx', 'C:/dir/a b.docx'],
    ['file:///home/u/report.pdf', '/home/u/report.pdf'],
    ['file://server/share/x.txt', '\\\\server\\share\\x.txt'],
    ['\\\\srv\\share\\f', '\\\\srv\\share\\f'],
    ['%E0%A4%A', null],
    ['relative/path.txt', null],
    ['https://example.com/a', null],
  ])('%s → %s', (text, path) => expect(localPathOf(text)).toBe(path));
});

function hydrate(markdown, call = vi.fn(async () => ({}))) {
  document.body.innerHTML = `<div id="root" class="markdown-body">${renderMarkdown(markdown)}</div>`;
  const root = document.getElementById('root');
  return { root, done: hydrateLocalContent(root, call), call };
}

describe('linkLocalPaths', () => {
  it('chips a drive path with spaces and brackets in text, a POSIX path only in inline code', async () => {
    const { root } = hydrate('See C:\\Work\\My Report (final).docx, and /tmp/a.txt or `/tmp/b.txt`.');
    const chips = [...root.querySelectorAll('.local-path-chip')].map((chip) => chip.dataset.localPath);
    expect(chips).toEqual(['C:\\Work\\My Report (final).docx', '/tmp/b.txt']);
    expect(root.textContent).toContain('/tmp/a.txt');
  });

  it('leaves paths inside code blocks and activity sections alone, links become labelled chips', () => {
    document.body.innerHTML = `<div id="root">${renderMarkdown('```\nC:\\a\\b.txt\n```\n\n[the file](file:///home/u/x.md)')}<section class="agent-activity"><code>/tmp/z.txt</code></section></div>`;
    const root = document.getElementById('root');
    hydrateLocalContent(root, vi.fn(async () => ({})));
    const chips = [...root.querySelectorAll('.local-path-chip')];
    expect(chips.map((chip) => [chip.dataset.localPath, chip.querySelector('.local-path-trigger').textContent])).toEqual([['/home/u/x.md', 'the file']]);
  });

  it('opens the menu once per document and runs open with the path', async () => {
    const { root, call } = hydrate('`/tmp/b.txt` and `/tmp/c.txt`');
    const [first, second] = root.querySelectorAll('.local-path-chip');
    first.querySelector('.local-path-trigger').click();
    second.querySelector('.local-path-trigger').click();
    expect(first.classList.contains('menu-open')).toBe(false);
    expect(second.classList.contains('menu-open')).toBe(true);
    second.querySelector('.local-path-menu-item').click();
    expect(call).toHaveBeenCalledWith('file_open', { filePath: '/tmp/c.txt' });
    expect(second.querySelector('.local-path-menu').hidden).toBe(true);
  });
});

describe('path boundaries and page images', () => {
  it.each([
    ['文件（C:\\tmp\\a.docx）已生成', 'C:\\tmp\\a.docx'],
    ['见【D:/out/报告.pdf】', 'D:/out/报告.pdf'],
    ['「C:\\a b\\x.xlsx」', 'C:\\a b\\x.xlsx'],
  ])('chips the path in %s', (text, path) => {
    const { root } = hydrate(text);
    expect([...root.querySelectorAll('.local-path-chip')].map((chip) => chip.dataset.localPath)).toEqual([path]);
  });

  it('never asks the host about the page own images, only about images in message text', async () => {
    const call = vi.fn(async () => ({}));
    document.body.innerHTML = '<div id="list"><div class="welcome-message"><img src="/icon.png"></div><div class="markdown-body"><img src="/home/u/pic.png"></div></div>';
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    await hydrateLocalContent(document.getElementById('list'), call);
    await hydrateLocalContent(document.getElementById('list'), call);
    warn.mockRestore();
    const asked = call.mock.calls.map(([, args]) => args.filePath);
    expect(asked).not.toContain('/icon.png');
    expect(asked).toContain('/home/u/pic.png');
  });
});

describe('local images', () => {
  it('reads only image files that stat as regular files within the limit', async () => {
    const call = vi.fn(async (name, { filePath }) => {
      if (name === 'file_stat') return { is_file: !filePath.includes('dir'), size: filePath.includes('big') ? 30 * 1024 * 1024 : 10 };
      return { content: 'data:image/png;base64,AAAA', is_binary: true, mime_type: 'image/png' };
    });
    expect(await readLocalImage('/etc/passwd', call)).toBeNull();
    expect(await readLocalImage('/x/big.png', call)).toBeNull();
    expect(await readLocalImage('/x/dir.png', call)).toBeNull();
    expect(await readLocalImage('/x/ok.png', call)).toBe('data:image/png;base64,AAAA');
    expect(call.mock.calls.filter(([name]) => name === 'file_read')).toHaveLength(1);
  });

  it('shows a file:// image once read and reads the same image once', async () => {
    const call = vi.fn(async (name) => (name === 'file_stat' ? { is_file: true, size: 4 } : { content: 'data:image/png;base64,AAAA', is_binary: true, mime_type: 'image/png' }));
    const first = hydrate('![p](file:///home/u/pic.png)', call);
    await first.done;
    expect(first.root.querySelector('img').getAttribute('src')).toBe('data:image/png;base64,AAAA');
    const second = hydrate('![p](file:///home/u/pic.png)', call);
    await second.done;
    expect(call.mock.calls.filter(([name]) => name === 'file_read')).toHaveLength(1);
  });
});
