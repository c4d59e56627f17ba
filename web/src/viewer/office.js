// Word, Excel and PowerPoint previews; each library is loaded the first time its kind is shown.
import { escapeHtml } from '../util/format.js';
import { t } from '../i18n/index.js';
import { base64ToBytes } from './bytes.js';
import { sanitizeDocumentHtml } from './sanitize.js';
import { firstSheetHtml } from './sheet-parser.js';

export async function renderWorkbook(element, content) {
  const html = await firstSheetHtml(base64ToBytes(content));
  element.innerHTML = `<div class="file-preview-office-xlsx">${sanitizeDocumentHtml(html)}</div>`;
}

export async function renderWordDocument(element, content) {
  const { default: mammoth } = await import('mammoth/mammoth.browser.js');
  const bytes = base64ToBytes(content);
  const { value } = await mammoth.convertToHtml({ arrayBuffer: bytes.buffer });
  element.innerHTML = `<div class="file-preview-office-docx markdown-body">${sanitizeDocumentHtml(value)}</div>`;
}

const slideEntry = /ppt\/slides\/slide(\d+)\.xml$/;

function slideEntries(zip) {
  return Object.keys(zip.files)
    .map((name) => ({ name, match: slideEntry.exec(name) }))
    .filter(({ match }) => match)
    .map(({ name, match }) => ({ name, number: Number(match[1]) }))
    .sort((a, b) => a.number - b.number);
}

function slideTexts(xml) {
  const doc = new DOMParser().parseFromString(xml, 'application/xml');
  const texts = [];
  for (const run of doc.getElementsByTagNameNS('*', 't')) {
    const text = run.textContent.trim();
    if (text && !texts.includes(text)) texts.push(text);
  }
  return texts;
}

export async function renderSlideTexts(element, content) {
  const { default: JSZip } = await import('jszip');
  const zip = await JSZip.loadAsync(base64ToBytes(content));
  const slides = [];
  for (const { name, number } of slideEntries(zip)) {
    const paragraphs = slideTexts(await zip.file(name).async('string')).map((text) => `<p>${escapeHtml(text)}</p>`);
    slides.push(`<div class="pptx-slide"><div class="pptx-slide-num">${escapeHtml(t('viewer.slide', number))}</div>${paragraphs.join('')}</div>`);
  }
  element.innerHTML = `<div class="file-preview-office-pptx"><div class="pptx-slides">${slides.join('')}</div></div>`;
}
