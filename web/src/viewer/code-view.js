import { escapeHtml } from '../util/format.js';
import { registerDisposer } from './resources.js';

// Plain text with a line-number gutter that follows the code's vertical scroll.
export function renderCodeView(element, text) {
  const source = String(text ?? '');
  const lineCount = source.split('\n').length;
  const numbers = Array.from({ length: lineCount }, (_, i) => `<span>${i + 1}</span>`).join('');
  element.innerHTML = '<div class="file-preview-code">'
    + `<div class="file-preview-line-numbers">${numbers}</div>`
    + `<div class="file-preview-code-content"><pre>${escapeHtml(source)}</pre></div></div>`;
  const gutter = element.querySelector('.file-preview-line-numbers');
  const content = element.querySelector('.file-preview-code-content');
  const follow = () => { gutter.scrollTop = content.scrollTop; };
  content.addEventListener('scroll', follow);
  registerDisposer(element, () => content.removeEventListener('scroll', follow));
}
