// Small real Office files, made in memory, for the viewer tests (unit and browser).

import JSZip from 'jszip';
import * as XLSX from 'xlsx';

const xmlEscape = (text) => String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');

async function zipBase64(files) {
  const zip = new JSZip();
  for (const [name, content] of Object.entries(files)) zip.file(name, content);
  return zip.generateAsync({ type: 'base64' });
}

const docxTypes = '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
  + '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
  + '<Default Extension="xml" ContentType="application/xml"/>'
  + '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>';
const docxRootRels = '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
  + '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>';

// Paragraphs of plain text; `link` {text, target} adds an external hyperlink paragraph.
export function docxBase64({ paragraphs = [], link = null } = {}) {
  const runs = paragraphs.map((text) => `<w:p><w:r><w:t xml:space="preserve">${xmlEscape(text)}</w:t></w:r></w:p>`);
  if (link) runs.push(`<w:p><w:hyperlink r:id="rIdLink"><w:r><w:t>${xmlEscape(link.text)}</w:t></w:r></w:hyperlink></w:p>`);
  const document = '<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" '
    + 'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">'
    + `<w:body>${runs.join('')}</w:body></w:document>`;
  const documentRels = '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
    + (link ? `<Relationship Id="rIdLink" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink" Target="${xmlEscape(link.target)}" TargetMode="External"/>` : '')
    + '</Relationships>';
  return zipBase64({
    '[Content_Types].xml': docxTypes,
    '_rels/.rels': docxRootRels,
    'word/document.xml': document,
    'word/_rels/document.xml.rels': documentRels,
  });
}

// One list of texts per slide; only the slide parts matter to the viewer.
export function pptxBase64(slides) {
  const files = { '[Content_Types].xml': '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>' };
  slides.forEach((texts, index) => {
    const runs = texts.map((text) => `<a:p><a:r><a:t>${xmlEscape(text)}</a:t></a:r></a:p>`).join('');
    files[`ppt/slides/slide${index + 1}.xml`] = '<?xml version="1.0" encoding="UTF-8"?>'
      + '<p:sld xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main">'
      + `<p:cSld><p:spTree><p:sp><p:txBody>${runs}</p:txBody></p:sp></p:spTree></p:cSld></p:sld>`;
  });
  return zipBase64(files);
}

// Rows of cells of the first sheet, as an .xlsx file.
export function xlsxBase64(rows, sheetName = 'Sheet1') {
  const workbook = XLSX.utils.book_new();
  XLSX.utils.book_append_sheet(workbook, XLSX.utils.aoa_to_sheet(rows), sheetName);
  return XLSX.write(workbook, { type: 'base64', bookType: 'xlsx' });
}
