import { escapeHtml } from '../util/format.js';

export function renderPlaceholder(element, icon, message) {
  element.innerHTML = '<div class="file-preview-unsupported">'
    + `<div class="file-preview-unsupported-icon">${escapeHtml(icon)}</div>`
    + `<div class="file-preview-unsupported-text">${escapeHtml(message)}</div></div>`;
}
