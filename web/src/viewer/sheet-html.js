import { read, utils } from 'xlsx';

// The first sheet of a workbook's bytes as the library's HTML table.
export function workbookFirstSheetHtml(bytes) {
  const workbook = read(bytes, { type: 'array' });
  const sheet = workbook.Sheets[workbook.SheetNames[0]];
  if (!sheet) throw new Error('no sheet');
  return utils.sheet_to_html(sheet, { header: '' });
}
