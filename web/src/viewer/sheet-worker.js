// Workbooks are parsed here, away from the page: the spreadsheet library is old, and a
// hostile file must neither stall the page nor reach it other than as sanitised HTML.
import { workbookFirstSheetHtml } from './sheet-html.js';

self.onmessage = ({ data }) => {
  try {
    self.postMessage({ ok: true, html: workbookFirstSheetHtml(data.bytes) });
  } catch (error) {
    self.postMessage({ ok: false, error: String(error?.message ?? error) });
  }
};
