// Turns a diff text (or an untracked file's content) into numbered rows.

const HUNK_HEADER = /^@@ -(\d+)(?:,\d+)? \+(\d+)(?:,\d+)? @@/;

function splitLines(text) {
  const lines = text.split('\n');
  if (lines.at(-1) === '') lines.pop();
  return lines.map((line) => (line.endsWith('\r') ? line.slice(0, -1) : line));
}

// Rows of {kind, oldLine, newLine, content}; a missing number is null.
export function classifyDiffLines(text, untracked) {
  let oldLine = 0;
  let newLine = 0;
  let inHunk = false;
  const row = (kind, content, oldNumber = null, newNumber = null) => ({ kind, content, oldLine: oldNumber, newLine: newNumber });
  return splitLines(text).map((line) => {
    if (untracked) {
      newLine += 1;
      return row('added', `+${line}`, null, newLine);
    }
    const hunk = HUNK_HEADER.exec(line);
    if (hunk) {
      oldLine = Number(hunk[1]);
      newLine = Number(hunk[2]);
      inHunk = true;
      return row('hunk', line);
    }
    if (inHunk && line.startsWith('+')) return row('added', line, null, newLine++);
    if (inHunk && line.startsWith('-')) return row('removed', line, oldLine++);
    if (inHunk && line.startsWith(' ')) return row('context', line, oldLine++, newLine++);
    if (line.startsWith('diff ')) inHunk = false;
    return row('meta', line);
  });
}

// Untracked content is binary only as the host's marker; a diff when Git said so.
export function isBinaryDiff(text, untracked) {
  if (untracked) return text === 'Binary file';
  return splitLines(text).some((line) => line.startsWith('Binary files') || line === 'GIT binary patch');
}

function cell(className, text) {
  const span = document.createElement('span');
  span.className = className;
  span.textContent = text;
  return span;
}

// Every line goes in as text: file contents and paths never become markup.
export function renderDiffLines(text, untracked) {
  const code = document.createElement('div');
  code.className = 'changes-diff-code';
  const rows = document.createDocumentFragment();
  for (const line of classifyDiffLines(text, untracked)) {
    const row = document.createElement('div');
    row.className = `changes-diff-line changes-diff-${line.kind}`;
    row.append(
      cell('changes-line-number changes-old-line', line.oldLine === null ? '' : String(line.oldLine)),
      cell('changes-line-number changes-new-line', line.newLine === null ? '' : String(line.newLine)),
      cell('changes-line-content', line.content === '' ? ' ' : line.content),
    );
    rows.append(row);
  }
  code.append(rows);
  return code;
}
