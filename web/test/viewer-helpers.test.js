import { describe, expect, test, vi } from 'vitest';
import {
  escapeHtml, fileBaseName, formatDateText, formatFileSize, formatOptionalFileSize, getFileEmoji, getFileExtension,
  getFileIconClass, getFileIconLabel, normalizePathSeparators, readFileAsBase64,
} from '../src/viewer/index.js';

vi.mock('../src/host/index.js', () => ({ invoke: vi.fn(), getCurrentWindow: vi.fn(), WebviewWindow: vi.fn() }));

describe('file helpers', () => {
  test('sizes', () => {
    expect([0, 1023, 1024, 1536, 1048576, 5 * 1024 ** 3].map(formatFileSize))
      .toEqual(['0 B', '1023 B', '1.0 KB', '1.5 KB', '1.0 MB', '5120.0 MB']);
    expect([undefined, null, 0, 2048].map(formatOptionalFileSize)).toEqual(['', '', '0 B', '2.0 KB']);
  });

  test('extensions, base names and separators', () => {
    expect(['archive.tar.gz', 'README', 'Photo.JPEG'].map(getFileExtension)).toEqual(['.gz', '', '.jpeg']);
    expect(['/a/b/c.txt', 'C:\\x\\y.md', 'dir/', 'plain'].map(fileBaseName)).toEqual(['c.txt', 'y.md', 'unknown', 'plain']);
    expect(['C:/a/b', 'd:\\a/b', 'a\\b\\c', '/usr/x'].map(normalizePathSeparators)).toEqual(['C:\\a\\b', 'd:\\a\\b', 'a/b/c', '/usr/x']);
  });

  test('icon classes', () => {
    const cases = {
      recording: 'icon-recording', folder: 'icon-archive', '.PNG': 'icon-image', '.svg': 'icon-image', '.ico': 'icon-text',
      '.csv': 'icon-excel', '.xls': 'icon-excel', '.doc': 'icon-word', '.pdf': 'icon-pdf', '.pptx': 'icon-ppt', '.ppt': 'icon-text',
      '.7z': 'icon-archive', '.tgz': 'icon-text', '.opus': 'icon-audio', '.amr': 'icon-audio', '.3gp': 'icon-video',
      '.m4v': 'icon-video', '.rs': 'icon-text', '': 'icon-text',
    };
    for (const [ext, expected] of Object.entries(cases)) expect(getFileIconClass(ext), ext).toBe(expected);
  });

  test('icon labels', () => {
    const cases = {
      recording: '🎬', folder: '📁', '.jpeg': 'IMG', '.XLSX': 'XLS', '.csv': 'CSV', '.docx': 'DOC', '.pdf': 'PDF',
      '.pptx': 'PPT', '.ppt': 'PPT', '.json': 'JSON', '.md': 'MD', '.py': 'PY', '.ts': 'JS', '.js': 'JS', '.zip': 'ZIP',
      '.rar': 'RAR', '.7z': '7Z', '.flac': 'AUD', '.wmv': 'VID', '.tar': 'TAR', '.ico': 'ICO', '.webmanifest': 'FILE',
      '.c++': 'FILE', '': 'FILE',
    };
    for (const [ext, expected] of Object.entries(cases)) expect(getFileIconLabel(ext), ext).toBe(expected);
  });

  test('emoji by the text after the last dot', () => {
    const cases = {
      'a.py': '🐍', 'b.TSX': '📜', 'index.html': '🌐', 's.css': '🎨', 'c.yml': '📋', 'n.txt': '📝', 'p.webp': '🖼',
      'r.pdf': '📕', 'w.doc': '📘', 'deck.ppt': '📙', 'sheet.xlsx': '📗', 'x.tar.gz': '📦', 'v.mp4': '🎬', 'm.wav': '🎵',
      'i.bmp': '📄', Makefile: '📄', '': '📄',
    };
    for (const [name, expected] of Object.entries(cases)) expect(getFileEmoji(name), name).toBe(expected);
  });

  test('escaping as a text node serialises, keeping attribute quotes safe', () => {
    expect(escapeHtml('a & <b> "q" \'s\' \u00a0')).toBe('a &amp; &lt;b&gt; &quot;q&quot; \'s\' &nbsp;');
    expect(escapeHtml(null)).toBe('');
  });

  test('dates: time today, short date otherwise, nothing when missing or invalid', () => {
    const today = new Date();
    today.setHours(9, 5, 0, 0);
    expect(formatDateText(today.getTime())).toBe('09:05');
    expect(formatDateText(new Date(2020, 2, 5).toISOString())).toBe('3月5日');
    expect([undefined, null, '', 'not a date'].map(formatDateText)).toEqual(['', '', '', '']);
  });

  test('a chosen file gives the base64 part of its data URL', async () => {
    expect(await readFileAsBase64(new File(['hello'], 'h.txt', { type: 'text/plain' }))).toBe('aGVsbG8=');
  });
});
