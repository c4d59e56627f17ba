import { beforeAll, beforeEach, describe, expect, test, vi } from 'vitest';
import { invoke } from '../src/host/index.js';
import { previewOrigin } from '../src/host/preview-origin.js';
import { initI18n } from '../src/i18n/index.js';
import { releasePreviewResources, renderCodeView, renderFilePreview } from '../src/viewer/index.js';
import { docxBase64, pptxBase64, xlsxBase64 } from './support/office-files.js';

vi.mock('../src/host/index.js', async () => ({ invoke: vi.fn(), getCurrentWindow: vi.fn(), WebviewWindow: vi.fn(), ...(await import('../src/host/preview-origin.js')) }));
// jsdom has no workers: the sheet is converted in-process by the code the worker runs.
vi.mock('../src/viewer/sheet-parser.js', async () => {
  const { workbookFirstSheetHtml } = await import('../src/viewer/sheet-html.js');
  return { firstSheetHtml: async (bytes) => workbookFirstSheetHtml(bytes) };
});

const text = (content) => ({ content, mime_type: 'text/plain', is_binary: false, size: content.length });
const binary = (content = '', mimeType = 'application/octet-stream') => ({ content, mime_type: mimeType, is_binary: true, size: 42 });
const PNG = 'data:image/png;base64,iVBORw0KGgo=';

let files;
let existsFails;
beforeAll(() => initI18n());
beforeEach(() => {
  files = new Map();
  existsFails = false;
  invoke.mockReset();
  invoke.mockImplementation(async (command, { filePath } = {}) => {
    if (command === 'file_exists') {
      if (existsFails) throw 'no permission';
      return files.has(filePath);
    }
    if (command !== 'file_read') return null;
    if (!files.has(filePath)) throw `文件不存在: ${filePath}`;
    return files.get(filePath);
  });
  let lastUrl = 0;
  URL.createObjectURL = vi.fn(() => `blob:preview/${++lastUrl}`);
  URL.revokeObjectURL = vi.fn();
});

async function render(path, result) {
  if (result) files.set(path, result);
  const element = document.createElement('div');
  const outcome = await renderFilePreview(element, path);
  return { element, outcome };
}

const placeholderOf = (element) => [
  element.querySelector('.file-preview-unsupported-icon')?.textContent,
  element.querySelector('.file-preview-unsupported-text')?.textContent,
];

const hostile = '<script>alert(1)</script><img src="x" onerror="alert(2)"><a href="javascript:alert(3)">go</a><svg onload="alert(4)"></svg>';

function expectHarmless(element) {
  expect(element.querySelector('script, iframe, object, embed')).toBeNull();
  for (const node of element.querySelectorAll('*')) {
    for (const { name, value } of node.attributes) {
      expect(name.startsWith('on'), `${node.tagName} ${name}`).toBe(false);
      expect(/^\s*javascript:/i.test(value), `${node.tagName} ${name}=${value}`).toBe(false);
    }
  }
}

describe('renderer choice', () => {
  test.each([
    ['/w/a.PNG', binary(PNG, 'image/png'), '.file-preview-image-container img'],
    ['/w/logo.svg', binary('data:image/svg+xml;base64,PHN2Zy8+', 'image/svg+xml'), '.file-preview-image-container img'],
    ['/w/shot.raw', binary(PNG, 'image/x-raw'), '.file-preview-image-container img'],
    ['/w/Dockerfile', text('FROM debian\n'), '.file-preview-code'],
    ['/w/notes', text('plain words'), '.file-preview-code'],
    ['/w/.gitignore', text('node_modules\n'), '.file-preview-code'],
    ['/w/main.rs', text('fn main() {}'), '.file-preview-code'],
    ['/w/readme.md', text('# Title'), '.file-preview-markdown.markdown-body h1'],
    ['/w/page.htm', text('<p>hi</p>'), 'iframe.file-preview-html'],
    ['/w/doc.pdf', binary(btoa('%PDF-1.4'), 'application/pdf'), 'iframe.file-preview-pdf'],
  ])('%s', async (path, result, selector) => {
    const { element, outcome } = await render(path, result);
    expect(element.querySelector(selector)).not.toBeNull();
    expect(outcome).toEqual(result);
  });

  test.each([
    ['/w/clip.MOV', binary(), '🎬', 'Video preview is not supported'],
    ['/w/old.doc', binary(), '📘', 'Preview is not supported for this file type'],
    ['/w/old.ppt', binary(), '📙', 'Preview is not supported for this file type'],
    ['/w/tool.exe', binary(), '📄', 'Preview is not supported for this file type'],
    ['/w/empty.xlsx', binary(''), '📗', 'Preview is not supported for this file type'],
  ])('%s shows a placeholder', async (path, result, icon, message) => {
    const { element, outcome } = await render(path, result);
    expect(placeholderOf(element)).toEqual([icon, message]);
    expect(outcome).toEqual(result);
  });

  test('an image keeps its source and takes the name as alternative text', async () => {
    const { element } = await render('/w/My Photo.jpg', binary(PNG, 'image/jpeg'));
    const image = element.querySelector('img');
    expect([image.getAttribute('src'), image.alt]).toEqual([PNG, 'My Photo.jpg']);
  });

  test('a read failure shows the host message and resolves null', async () => {
    const { element, outcome } = await render('/w/gone.txt');
    expect(placeholderOf(element)).toEqual(['⚠️', 'Preview failed: 文件不存在: /w/gone.txt']);
    expect(outcome).toBeNull();
  });
});

describe('code view', () => {
  test('numbers every line, escapes the text and follows the scroll', () => {
    const element = document.createElement('div');
    renderCodeView(element, 'a < b\n\n<i>x</i>\n');
    expect([...element.querySelectorAll('.file-preview-line-numbers span')].map((s) => s.textContent)).toEqual(['1', '2', '3', '4']);
    expect(element.querySelector('.file-preview-code-content pre').textContent).toBe('a < b\n\n<i>x</i>\n');
    expect(element.querySelector('i')).toBeNull();
    const content = element.querySelector('.file-preview-code-content');
    content.scrollTop = 90;
    content.dispatchEvent(new Event('scroll'));
    expect(element.querySelector('.file-preview-line-numbers').scrollTop).toBe(90);
  });
});

describe('hostile files', () => {
  test('Markdown keeps its text but loses scripts and handlers', async () => {
    const { element } = await render('/w/evil.md', text(`# Hello\n\n${hostile}\n\n[x](javascript:alert(5))`));
    expect(element.querySelector('h1').textContent).toBe('Hello');
    expectHarmless(element);
  });

  test('an HTML file runs only in a frame on the preview origin, which gets the text once it is ready', async () => {
    const html = `<html><body>${hostile}</body></html>`;
    const { element } = await render('/w/evil.html', text(html));
    const frame = element.querySelector('iframe');
    const origin = previewOrigin();
    expect(origin).not.toBe(window.location.origin);
    expect(frame.getAttribute('src')).toBe(`${origin}/preview-frame.html`);
    expect(frame.getAttribute('sandbox')).toBe('allow-scripts allow-same-origin');
    expect(frame.hasAttribute('srcdoc')).toBe(false);
    expect(element.children).toHaveLength(1);
    document.body.append(element);
    const posted = vi.spyOn(frame.contentWindow, 'postMessage').mockImplementation(() => {});
    const ready = (source, from) => window.dispatchEvent(new MessageEvent('message', { source, origin: from, data: { type: 'kestrine-preview-frame-ready' } }));
    ready(window, origin);
    ready(frame.contentWindow, window.location.origin);
    expect(posted).not.toHaveBeenCalled();
    ready(frame.contentWindow, origin);
    expect(posted).toHaveBeenCalledWith({ html }, origin);
  });

  test.each([
    ['kestrine:', 'localhost', '', 'kestrine-preview://localhost'],
    ['http:', '127.0.0.1', '4100', 'http://localhost:4100'],
    ['http:', 'localhost', '4100', 'http://127.0.0.1:4100'],
  ])('pages on %s//%s:%s preview on %s', (protocol, hostname, port, origin) => {
    expect(previewOrigin({ protocol, hostname, port })).toBe(origin);
  });

  test('a Word document converts, with a javascript link and markup in its text made harmless', async () => {
    const content = await docxBase64({ paragraphs: ['Quarterly report', hostile], link: { text: 'click', target: 'javascript:alert(6)' } });
    const { element } = await render('/w/evil.docx', binary(content));
    const doc = element.querySelector('.file-preview-office-docx.markdown-body');
    expect(doc.textContent).toContain('Quarterly report');
    expect(doc.textContent).toContain('<script>alert(1)</script>');
    expectHarmless(element);
  });

  test('a workbook shows its first sheet as a table, cells made harmless', async () => {
    const content = xlsxBase64([['name', 'value'], ['<img src=x onerror=alert(7)>', 3]]);
    const { element } = await render('/w/evil.xlsx', binary(content));
    const cells = [...element.querySelectorAll('.file-preview-office-xlsx table td')].map((cell) => cell.textContent);
    expect(cells).toEqual(['name', 'value', '<img src=x onerror=alert(7)>', '3']);
    expectHarmless(element);
  });

  test.each([
    ['/w/broken.docx', '⚠️', /^Word preview failed: /],
    ['/w/broken.xlsx', '⚠️', /^Excel preview failed: /],
    ['/w/broken.pptx', '📊', /^PPT preview failed: /],
    ['/w/broken.pdf', '📕', /^PDF preview failed: /],
  ])('an unreadable %s shows its own failure', async (path, icon, message) => {
    // A zip signature with nothing behind it: the spreadsheet library reads anything else as text.
    const result = binary(path.endsWith('.pdf') ? '%%%' : btoa(`PK\x03\x04${'x'.repeat(40)}`));
    const { element, outcome } = await render(path, result);
    const [shownIcon, shownText] = placeholderOf(element);
    expect(shownIcon).toBe(icon);
    expect(shownText).toMatch(message);
    expect(outcome).toEqual(result);
  });
});

describe('presentations', () => {
  test('slides in number order, texts trimmed, empty and repeated texts skipped', async () => {
    const slides = Array.from({ length: 12 }, (_, i) => [`  Title ${i + 1} `, '', `Title ${i + 1}`, '<b>bold</b>']);
    const { element } = await render('/w/deck.pptx', binary(await pptxBase64(slides)));
    const shown = [...element.querySelectorAll('.file-preview-office-pptx .pptx-slides .pptx-slide')];
    expect(shown.map((slide) => slide.querySelector('.pptx-slide-num').textContent)).toEqual(slides.map((_, i) => `Slide ${i + 1}`));
    expect([...shown[10].querySelectorAll('p')].map((p) => p.textContent)).toEqual(['Title 11', '<b>bold</b>']);
    expect(element.querySelector('b')).toBeNull();
  });

  test('a same-named PDF is shown in place of the slides, else a preview image', async () => {
    const deck = binary(await pptxBase64([['only text']]));
    files.set('/w/Deck.pdf', binary(btoa('%PDF-1.4'), 'application/pdf'));
    expect((await render('/w/Deck.PPTX', deck)).element.querySelector('iframe.file-preview-pdf')).not.toBeNull();

    files.set('/w/talk-preview.png', binary(PNG, 'image/png'));
    const withImage = (await render('/w/talk.pptx', deck)).element.querySelector('.file-preview-image-container img');
    expect([withImage.getAttribute('src'), withImage.alt]).toEqual([PNG, 'talk.pptx']);
  });

  test('a companion that cannot be checked counts as missing', async () => {
    files.set('/w/deck.pdf', binary(btoa('%PDF-1.4'), 'application/pdf'));
    existsFails = true;
    const { element } = await render('/w/deck.pptx', binary(await pptxBase64([['kept']])));
    expect(element.querySelector('.pptx-slide p').textContent).toBe('kept');
  });
});

describe('preview resources', () => {
  function holdRead(path, result) {
    let release;
    const held = new Promise((resolve) => { release = () => resolve(result); });
    const answer = invoke.getMockImplementation();
    invoke.mockImplementation((command, args) => (command === 'file_read' && args.filePath === path ? held : answer(command, args)));
    return release;
  }

  test('a slow first file never replaces the file rendered after it', async () => {
    files.set('/w/fast.txt', text('fast'));
    const release = holdRead('/w/slow.txt', text('slow'));
    const element = document.createElement('div');
    const slow = renderFilePreview(element, '/w/slow.txt');
    expect(await renderFilePreview(element, '/w/fast.txt')).toEqual(text('fast'));
    release();
    expect(await slow).toBeNull();
    expect(element.querySelector('pre').textContent).toBe('fast');
  });

  test('releasing during a render leaves the element empty and revokes what the render made', async () => {
    const release = holdRead('/w/late.pdf', binary(btoa('%PDF-1.4'), 'application/pdf'));
    const element = document.createElement('div');
    const late = renderFilePreview(element, '/w/late.pdf');
    releasePreviewResources(element);
    release();
    expect(await late).toBeNull();
    expect(element.childNodes).toHaveLength(0);
    expect(URL.revokeObjectURL.mock.calls).toEqual([['blob:preview/1']]);
  });

  test('the next render into the same element revokes the PDF URL; releasing revokes once', async () => {
    files.set('/w/a.pdf', binary(btoa('%PDF-1.4'), 'application/pdf'));
    files.set('/w/b.txt', text('b'));
    const element = document.createElement('div');
    await renderFilePreview(element, '/w/a.pdf');
    expect(element.querySelector('iframe').src).toBe('blob:preview/1');
    await renderFilePreview(element, '/w/b.txt');
    expect(URL.revokeObjectURL.mock.calls).toEqual([['blob:preview/1']]);
    await renderFilePreview(element, '/w/a.pdf');
    releasePreviewResources(element);
    releasePreviewResources(element);
    expect(URL.revokeObjectURL.mock.calls).toEqual([['blob:preview/1'], ['blob:preview/2']]);
  });
});
