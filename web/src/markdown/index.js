// The pages' one Markdown renderer. Its output is always sanitised: replies come from a model
// and may carry hostile HTML, links or fence languages.

import { Marked } from 'marked';
import DOMPurify from 'dompurify';
import { elementsOutside } from '../util/dom.js';
import { escapeHtml } from '../util/format.js';

const safeLinkTarget = /^(https?:|mailto:|file:|\/|[A-Za-z]:[\\/]|\\\\|#)/i;

function diagramId() {
  return `mermaid-${Date.now()}-${Math.random().toString(36).slice(2, 8).padEnd(6, '0')}`;
}

// highlight.js loads with the first code block; until then blocks show as escaped text and are
// highlighted in place once it has loaded.
const pendingHighlightMark = 'data-highlight-pending';
let highlighter = null;
let highlighterLoading = null;

const fenceLanguage = (lang) => String(lang ?? '').trim().split(/\s+/)[0] ?? '';
const knownLanguage = (hljs, language) => (language && hljs.getLanguage(language) ? language : 'plaintext');

function highlightWith(hljs, text, language) {
  const known = knownLanguage(hljs, language);
  return { known, html: hljs.highlight(text, { language: known, ignoreIllegals: true }).value };
}

function highlightPendingBlocks() {
  for (const code of document.querySelectorAll(`code[${pendingHighlightMark}]`)) {
    const { known, html } = highlightWith(highlighter, code.textContent, code.getAttribute(pendingHighlightMark));
    code.removeAttribute(pendingHighlightMark);
    code.className = `language-${known}`;
    code.innerHTML = html;
  }
}

export function loadHighlighter() {
  highlighterLoading ??= import('highlight.js/lib/common').then(({ default: hljs }) => {
    highlighter = hljs;
    highlightPendingBlocks();
    return hljs;
  });
  return highlighterLoading;
}

export const highlighterReady = () => highlighter !== null;

// The highlighter, or nothing while it loads (the load is started).
function loadedHighlighter() {
  if (!highlighter) loadHighlighter().catch((error) => console.warn('[Markdown] Could not load the highlighter:', error));
  return highlighter;
}

function highlightCode(text, language) {
  const hljs = loadedHighlighter();
  if (hljs) return { ...highlightWith(hljs, text, language), pending: false };
  return { known: 'plaintext', html: escapeHtml(text), pending: true };
}

// Long code is highlighted in parts, each a block of its own: the part ends are a function of the
// code alone, so a fence drawn part by part while it streams is already its finished markup.
export const codePartSizes = { keep: 4096, settle: 512, pending: 2048, hard: 8192 };
const codePartClass = 'code-part';

// Where the part of `code` that begins at `from` ends: at the first line end past `settle`
// characters where the highlighter is outside every multi-line construct, or past `pending`
// characters at any line end, or at `hard` characters mid-line. -1 while the code so far
// cannot tell (it is still streaming); `finished` code ends its last part where it ends.
// `checked` skips line ends a caller already found inside a construct.
export function codePartEnd(code, from, language, finished, checked = from) {
  const { settle, pending, hard } = codePartSizes;
  const limit = from + hard;
  for (let newline = code.indexOf('\n', Math.max(from + settle - 1, checked)); newline !== -1 && newline < limit; newline = code.indexOf('\n', newline + 1)) {
    const end = newline + 1;
    if (end - from > pending) return { end };
    const part = highlightCodePart(code.slice(from, end), language);
    if (part.complete) return { end, part };
    checked = end;
  }
  if (code.length >= limit) {
    const high = code.charCodeAt(limit - 1);
    return { end: high >= 0xd800 && high < 0xdc00 ? limit - 1 : limit };
  }
  return finished ? { end: code.length } : { end: -1, checked };
}

export const codePartHtml = (html) => `<span class="${codePartClass}">${html}</span>`;

function highlightInParts(text, language) {
  const known = knownLanguage(highlighter, language);
  let html = '';
  for (let from = 0; from < text.length;) {
    const { end, part } = codePartEnd(text, from, language, true);
    html += codePartHtml(part ? part.html : highlightWith(highlighter, text.slice(from, end), language).html);
    from = end;
  }
  return { known, html, pending: false };
}

function renderCode({ text, lang }) {
  const language = fenceLanguage(lang);
  if (language === 'mermaid') {
    return `<div class="mermaid-container" data-mermaid-id="${diagramId()}"><pre class="mermaid-source">${escapeHtml(text)}</pre></div>`;
  }
  const { known, html, pending } = text.length > codePartSizes.keep && loadedHighlighter() ? highlightInParts(text, language) : highlightCode(text, language);
  const pendingAttr = pending ? ` ${pendingHighlightMark}="${escapeHtml(language)}"` : '';
  return '<div class="code-block-wrapper"><div class="code-block-header">'
    + `<span class="code-lang">${escapeHtml(language)}</span>`
    + '<button type="button" class="code-copy-btn">复制</button></div>'
    + `<pre class="hljs"><code class="language-${escapeHtml(known)}"${pendingAttr}>${html}</code></pre></div>`;
}

function renderLink({ href, title, tokens }) {
  const label = this.parser.parseInline(tokens);
  const target = String(href ?? '').trim();
  if (!safeLinkTarget.test(target)) return label;
  const titleAttr = title ? ` title="${escapeHtml(title)}"` : '';
  return `<a href="${escapeHtml(target)}"${titleAttr} target="_blank" rel="noopener noreferrer">${label}</a>`;
}

const marked = new Marked({ breaks: true, gfm: true, renderer: { code: renderCode, link: renderLink } });

const purifyConfig = {
  FORBID_TAGS: ['style', 'script', 'iframe', 'frame', 'frameset', 'object', 'embed', 'form', 'input', 'textarea', 'select', 'button', 'link', 'meta', 'base'],
  FORBID_ATTR: ['style', 'srcset', 'formaction'],
  ADD_ATTR: ['target', 'data-mermaid-id'],
  ALLOWED_URI_REGEXP: /^(?:https?:|mailto:|file:|data:image\/(?:png|jpe?g|gif|webp);|\/|[A-Za-z]:[\\/]|\\\\|#|[^a-z]|[a-z+.-]+(?:[^a-z+.\-:]|$))/i,
};

// Copy buttons are our own markup; DOMPurify removes buttons, so they are put back after.
const copyButtonMark = 'data-kestrine-copy';

let hooksInstalled = false;
function installHooks() {
  if (hooksInstalled) return;
  hooksInstalled = true;
  DOMPurify.addHook('afterSanitizeAttributes', (node) => {
    if (node.tagName === 'A') {
      const href = node.getAttribute('href') ?? '';
      if (href && !safeLinkTarget.test(href.trim())) node.removeAttribute('href');
      node.setAttribute('target', '_blank');
      node.setAttribute('rel', 'noopener noreferrer');
    }
  });
}

function sanitize(html) {
  installHooks();
  const withoutButtons = html.replace(/<button type="button" class="code-copy-btn">复制<\/button>/g, `<span ${copyButtonMark}></span>`);
  const clean = DOMPurify.sanitize(withoutButtons, { ...purifyConfig, ADD_ATTR: [...purifyConfig.ADD_ATTR, copyButtonMark] });
  return clean.replace(new RegExp(`<span ${copyButtonMark}=""></span>`, 'g'), '<button type="button" class="code-copy-btn">复制</button>');
}

function wrapTables(html) {
  return html.replace(/<table>/g, '<div class="table-wrapper"><table>').replace(/<\/table>/g, '</table></div>');
}

export function renderMarkdown(text) {
  const source = String(text ?? '');
  if (!source) return '';
  try {
    return sanitize(wrapTables(marked.parse(source)));
  } catch {
    return source.replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/\n/g, '<br>');
  }
}

// Highlighted code is escaped text inside spans that carry only a class; markup of any other
// shape goes through the sanitiser.
const highlightMarkup = /<span class="[\w -]*">|<\/span>/g;
const sanitizeHighlighted = (html) => (html.replace(highlightMarkup, '').includes('<') ? DOMPurify.sanitize(html, purifyConfig) : html);

// Part of a fence's code, for a fence that is still being streamed. `complete` tells whether the
// part ends outside every multi-line construct, so that the next part highlights on its own.
export function highlightCodePart(text, lang) {
  const language = fenceLanguage(lang);
  const hljs = loadedHighlighter();
  // Parts drawn before the highlighter arrives stay plain; the finished fence is highlighted whole.
  if (language === 'mermaid' || !hljs) return { html: escapeHtml(text), complete: true };
  const result = hljs.highlight(text, { language: knownLanguage(hljs, language), ignoreIllegals: true });
  return {
    complete: !result._top?.parent,
    get html() {
      return sanitizeHighlighted(result.value);
    },
  };
}

// The copy button carries no inline handler: one delegated listener per container.
export function bindCodeCopy(container, writeText = (text) => navigator.clipboard.writeText(text)) {
  const onClick = (event) => {
    const button = event.target.closest?.('.code-copy-btn');
    if (!button || !container.contains(button)) return;
    const code = button.closest('.code-block-wrapper')?.querySelector('pre code');
    if (code) Promise.resolve(writeText(code.textContent)).catch(() => {});
  };
  container.addEventListener('click', onClick);
  return () => container.removeEventListener('click', onClick);
}

const diagramCacheLimit = 200;
const diagramCache = new Map();
let mermaidReady = null;

function rememberDiagram(source, svg) {
  if (diagramCache.has(source)) diagramCache.delete(source);
  else if (diagramCache.size >= diagramCacheLimit) diagramCache.delete(diagramCache.keys().next().value);
  diagramCache.set(source, svg);
}

function loadMermaid() {
  mermaidReady ??= import('mermaid').then(({ default: mermaid }) => {
    mermaid.initialize({
      startOnLoad: false,
      securityLevel: 'strict',
      theme: 'dark',
      themeVariables: {
        darkMode: true,
        background: '#1e293b',
        primaryColor: '#6366f1',
        primaryTextColor: '#f8fafc',
        primaryBorderColor: '#475569',
        lineColor: '#94a3b8',
        secondaryColor: '#334155',
        tertiaryColor: '#1e293b',
        fontFamily: '-apple-system, BlinkMacSystemFont, "Segoe UI", Roboto, sans-serif',
      },
      // Labels as SVG text: HTML labels sit in foreignObject, which the sanitiser removes.
      htmlLabels: false,
      flowchart: { useMaxWidth: true, htmlLabels: false },
      sequence: { useMaxWidth: true },
    });
    return mermaid;
  });
  return mermaidReady;
}

function showDiagram(container, svg) {
  container.innerHTML = `<div class="mermaid-rendered">${DOMPurify.sanitize(svg, { USE_PROFILES: { svg: true, svgFilters: true, html: true }, FORBID_TAGS: ['script', 'foreignObject'] })}</div>`;
}

function showDiagramError(container, source) {
  container.innerHTML = `<div class="mermaid-error"><div class="mermaid-error-label">图表渲染失败</div><pre class="hljs">${escapeHtml(source)}</pre></div>`;
}

export async function renderMermaidBlocks(element, loader = loadMermaid) {
  const pending = [];
  for (const container of element?.ownerDocument ? elementsOutside(element, '.mermaid-container', '.code-block-wrapper') : []) {
    const sourceElement = container.querySelector('.mermaid-source');
    if (!sourceElement) continue;
    const source = sourceElement.textContent;
    if (diagramCache.has(source)) showDiagram(container, diagramCache.get(source));
    else pending.push({ container, source });
  }
  if (!pending.length) return;
  const mermaid = await loader();
  for (const { container, source } of pending) {
    try {
      const id = container.dataset.mermaidId || `mermaid-${Date.now()}`;
      const { svg } = await mermaid.render(id, source);
      rememberDiagram(source, svg);
      showDiagram(container, svg);
    } catch {
      showDiagramError(container, source);
    }
  }
}
