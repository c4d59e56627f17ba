import DOMPurify from 'dompurify';

// Converted documents come from files of unknown origin: no script, handler, form or style sheet survives.
const documentConfig = {
  FORBID_TAGS: ['style', 'script', 'iframe', 'frame', 'frameset', 'object', 'embed', 'form', 'input', 'textarea', 'select', 'button', 'link', 'meta', 'base'],
  FORBID_ATTR: ['formaction', 'srcset'],
};

export function sanitizeDocumentHtml(html) {
  return DOMPurify.sanitize(String(html ?? ''), documentConfig);
}
