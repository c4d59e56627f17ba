// The document of an HTML file preview. It is served from an origin of its own (no command
// channel, none of the application's storage), so the file's scripts may run here: the frame
// that shows this document sends the file's text once, and the text replaces this document.

window.addEventListener('message', (event) => {
  if (event.source !== window.parent || typeof event.data?.html !== 'string') return;
  document.open();
  document.write(event.data.html);
  document.close();
});
window.parent.postMessage({ type: 'kestrine-preview-frame-ready' }, '*');
