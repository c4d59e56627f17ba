// Writes the files the desktop preview test opens into the folder given as the first argument.

import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { xlsxBase64 } from '../../../web/test/support/office-files.js';

// A one-page PDF with the text "Hello PDF" and a correct cross-reference table.
function helloPdf() {
  const stream = 'BT /F1 24 Tf 40 100 Td (Hello PDF) Tj ET';
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>',
    `<< /Length ${stream.length} >>\nstream\n${stream}\nendstream`,
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>',
  ];
  let pdf = '%PDF-1.4\n';
  const offsets = objects.map((body, i) => {
    const offset = pdf.length;
    pdf += `${i + 1} 0 obj\n${body}\nendobj\n`;
    return offset;
  });
  const xref = pdf.length;
  pdf += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  pdf += offsets.map((offset) => `${String(offset).padStart(10, '0')} 00000 n \n`).join('');
  pdf += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return pdf;
}

const folder = process.argv[2];
writeFileSync(join(folder, 'notes #1.md'), '# Kestrine preview\n\nA **Markdown** file shown in a window of its own.\n\n- one\n- two\n');
writeFileSync(join(folder, 'hello.pdf'), helloPdf());
// The body turns green only when its script ran and reached neither the preview page, the
// application's storage nor the command channel (a call posted without the page's nonce).
const pageScript = `
  let apart = !window.__KESTRINE_IPC__;
  try { parent.document.title = 'reached'; apart = false; } catch (error) {}
  try { if (localStorage.getItem('kestrine-test-hooks') !== null) apart = false; } catch (error) {}
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kestrine;
  const call = JSON.stringify({ nonce: 'guessed', call: JSON.stringify({ cmd: 'get_brand_config', args: {} }) });
  Promise.resolve(handler ? handler.postMessage(call) : null)
    .then((reply) => { if (reply && JSON.parse(reply).ok) apart = false; }, () => {})
    .finally(() => { if (apart) document.body.style.background = '#3a7d44'; });`;
writeFileSync(join(folder, 'page.html'), `<body style="margin:0;height:100vh"><script>${pageScript}</script></body>`);
writeFileSync(join(folder, 'budget.xlsx'), Buffer.from(xlsxBase64([['item', 'cost'], ['desk', 120]]), 'base64'));
