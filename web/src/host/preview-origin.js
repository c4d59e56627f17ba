// The origin that serves HTML file previews: on the desktop a scheme of its own, in the
// browser harness the other loopback host name of the same server. Either way a preview's
// scripts share nothing with the pages (storage, command channel, DOM).

export const previewFramePath = '/preview-frame.html';

export function previewOrigin(location = window.location) {
  if (location.protocol === 'kestrine:') return 'kestrine-preview://localhost';
  const host = location.hostname === 'localhost' ? '127.0.0.1' : 'localhost';
  return `${location.protocol}//${host}${location.port ? `:${location.port}` : ''}`;
}
