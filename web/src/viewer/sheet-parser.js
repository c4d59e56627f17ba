// The first sheet of a workbook as an HTML table, made by a one-off worker.
export function firstSheetHtml(bytes) {
  return new Promise((resolve, reject) => {
    const worker = new Worker(new URL('./sheet-worker.js', import.meta.url), { type: 'module' });
    const finish = (settle, value) => {
      worker.terminate();
      settle(value);
    };
    worker.onmessage = ({ data }) => (data?.ok ? finish(resolve, data.html) : finish(reject, data?.error ?? 'unreadable workbook'));
    worker.onerror = (event) => {
      event.preventDefault?.();
      finish(reject, event.message || 'spreadsheet worker failed');
    };
    worker.postMessage({ bytes }, [bytes.buffer]);
  });
}
