// The feedback form's rules without the page: attachment limits, content types by extension
// and the submission payload.

export const MAX_FILES = 6;
export const MAX_FILE_BYTES = 10 * 1024 * 1024;

const CONTENT_TYPES = {
  png: 'image/png', jpg: 'image/jpeg', jpeg: 'image/jpeg', gif: 'image/gif', webp: 'image/webp', bmp: 'image/bmp',
  pdf: 'application/pdf', txt: 'text/plain', log: 'text/plain', zip: 'application/zip', json: 'application/json',
};

export function contentTypeOf(name) {
  const text = String(name ?? '');
  const dot = text.lastIndexOf('.');
  return (dot >= 0 && CONTENT_TYPES[text.slice(dot + 1).toLowerCase()]) || 'application/octet-stream';
}

export function baseName(path) {
  const text = String(path ?? '');
  return text.slice(Math.max(text.lastIndexOf('/'), text.lastIndexOf('\\')) + 1);
}

export function clientOs(platform) {
  const text = String(platform ?? '').toLowerCase();
  if (text.includes('win')) return 'windows';
  if (text.includes('mac')) return 'macos';
  return 'linux';
}

export function sizeText(bytes) {
  return `(${(bytes / (1024 * 1024)).toFixed(1)}MB)`;
}

// Which of the offered files (each {name, size}, and isFile when known) may join `attached`,
// in order, and the errors to show: a too large file, or a device, pipe or folder (whose size
// says nothing), is skipped; too many stops the rest.
export function admitFiles(attachedCount, offered) {
  const admitted = [];
  const errors = [];
  for (const file of offered) {
    if (attachedCount + admitted.length >= MAX_FILES) {
      errors.push({ key: 'feedback.err_too_many_files' });
      break;
    }
    if (file.isFile === false) {
      errors.push({ key: 'feedback.err_not_a_file', name: file.name });
      continue;
    }
    if (file.size > MAX_FILE_BYTES) {
      errors.push({ key: 'feedback.err_file_too_large', name: file.name });
      continue;
    }
    admitted.push(file);
  }
  return { admitted, errors };
}

export function feedbackPayload({ type, title, content, contact, platform, version, account }) {
  const payload = {
    feedback_type: type,
    title: String(title ?? '').trim(),
    content: String(content ?? '').trim(),
    source: 'kestrine-desktop',
    client_platform: 'desktop',
    client_os: clientOs(platform),
  };
  if (version) payload.app_version = version;
  if (account) payload.corvane_account = account;
  const contactText = String(contact ?? '').trim();
  if (contactText) payload.contact = contactText;
  return payload;
}
