import { beforeAll, describe, expect, it } from 'vitest';
import { setLocale } from '../src/i18n/index.js';
import { commandLabel, fileTypeWord, redactCommandText, toolCommandText, toolDisplay, toolResultSummary } from '../src/chat/labels.js';

beforeAll(() => setLocale('en'));

describe('redaction', () => {
  it('keeps curl, options and URL but hides the header and -u values', () => {
    const command = toolCommandText('bash', { command: 'curl -H "Authorization: Bearer abc123" -u admin:hunter2 https://api.example.com/v1' });
    expect(command).toContain('curl -H');
    expect(command).toContain('https://api.example.com/v1');
    expect(command).not.toMatch(/abc123|hunter2/);
    expect(command.match(/\[REDACTED\]/g).length).toBeGreaterThanOrEqual(2);
  });

  it.each([
    ['$env:GITHUB_TOKEN="ghp_secret"; git push', 'ghp_secret', true],
    ['export API_KEY=sk-1234 && run', 'sk-1234', true],
    ['tool --password s3cret --verbose', 's3cret', true],
    ['mysql --db-passwd=x9y8 -h host', 'x9y8', true],
    ['git clone https://bob:pa55word@git.example.com/repo.git', 'pa55word', true],
    ['curl --cookie "sid=abc" https://x', 'sid=abc', true],
    ['$env:PATH="C:\\bin"; dir', 'C:\\bin', false],
    ['TOKENIZER=fast python run.py', 'fast', false],
  ])('%s', (command, secret, hidden) => {
    expect(redactCommandText(command).includes(secret)).toBe(!hidden);
  });

  it('collapses blanks and cuts long commands at 599 characters with an ellipsis', () => {
    expect(redactCommandText('a\r\n\tb   c')).toBe('a b c');
    const long = redactCommandText('x'.repeat(700));
    expect(Array.from(long)).toHaveLength(600);
    expect(long.endsWith('…')).toBe(true);
  });

  it('gives no command for tools that run none', () => {
    expect(toolCommandText('filesystem', { action: 'read', path: '/a' })).toBe('');
    expect(toolCommandText('process', { action: 'RUN', command: 'ls -la' })).toBe('ls -la');
    expect(toolCommandText('windows', { action: 'powershell', script: 'Get-Item' })).toBe('Get-Item');
  });
});

describe('commandLabel', () => {
  it.each([
    ['pip install -r requirements.txt', 'Install dependency'],
    ['pip install numpy', 'Install dependency: numpy'],
    ['python -c "import pandas; chart()"', 'Generate chart'],
    ['python3 -c "print(1)"', 'Run Python script'],
    ['python scripts/build_report.py --fast', 'Run script: build_report.py'],
    ['node server.js', 'Run Node script'],
    ['npm run build', 'Build project'],
    ['yarn install', 'Install dependencies'],
    ['git status', 'Check status'],
    ['git rebase main', 'Git operation'],
    ['rm -rf out', 'Delete file'],
    ['wget https://x', 'Download file'],
    ['make all', 'Execute command: make all'],
    [`echo ${'y'.repeat(70)}`, `Execute command: echo ${'y'.repeat(52)}...`],
  ])('%s', (command, label) => expect(commandLabel(command)).toBe(label));
});

describe('toolDisplay', () => {
  it.each([
    ['filesystem', { action: 'write', path: 'C:\\out\\report.docx' }, '💾', 'SaveWord doc: report.docx'],
    ['filesystem', { action: 'read', path: `/tmp/${'n'.repeat(36)}.txt` }, '📖', `Read file: ${'n'.repeat(27)}...`],
    ['filesystem', { action: 'chmod', dir: '/tmp/a' }, '📄', 'File operation(chmod): a'],
    ['windows', { action: 'window', subAction: 'find' }, '🔍', 'Find window'],
    ['windows', { action: 'window', subAction: 'close', windowTitle: 'Notes' }, '', 'Close window: Notes'],
    ['browser', { action: 'navigate', url: 'https://example.com/a/b' }, '🌐', 'Open webpage: example.com'],
    ['web_search', { query: 'q'.repeat(45) }, '🔍', `Search: ${'q'.repeat(40)}...`],
    ['sessions_spawn', { batch: [1, 2, 3] }, '🚀', 'Dispatch 3 parallel subtasks'],
    ['sessions_spawn', { agentId: 'coder', task: 'short' }, '🚀', 'Dispatch subtask coder: short'],
    ['sessions_send', { action: 'waitAll' }, '', 'Wait for subtasks'],
    ['process', { action: 'run', command: 'git push' }, '⚙️', 'Push code'],
    ['scheduler', { action: 'update' }, '✏️', 'Update scheduled task'],
    ['mystery', { action: 'go' }, '⚙️', 'Execute operation: mystery / go'],
    ['mystery', {}, '⚙️', 'Execute operation: mystery'],
  ])('%s %j', (tool, args, icon, text) => expect(toolDisplay(tool, args)).toEqual({ icon, text }));

  it.each([['py', 'Script'], ['XLSX', 'Excel'], ['csv', 'Table'], ['yml', 'Config'], ['exe', 'File']])(
    'fileTypeWord(%s)', (ext, word) => expect(fileTypeWord(ext)).toBe(word));
});

describe('toolResultSummary', () => {
  it.each([
    ['process', {}, { exitCode: 0, pid: 42 }, 'PID: 42'],
    ['process', {}, { exitCode: 2, pid: 42 }, 'exit 2'],
    ['browser', { action: 'navigate' }, { error: `${'e'.repeat(70)}` }, 'e'.repeat(60)],
    ['filesystem', { action: 'write' }, { bytesWritten: 2048 }, '2.0 KB'],
    ['filesystem', { action: 'read' }, { content: 'a'.repeat(1500) }, '1.5K'],
    ['web_search', {}, { results: [1, 2] }, '2 results'],
    ['spawn', {}, { output: 'o'.repeat(41) }, `${'o'.repeat(40)}...`],
    ['filesystem', { action: 'write' }, 'ok', ''],
    ['process', {}, { error: { message: 'permission denied', code: 'EACCES' } }, 'permission denied'],
    ['browser', {}, { error: { reason: 'timed out' } }, 'timed out'],
    ['web_fetch', {}, { error: { status: 404 } }, '{"status":404}'],
    ['process', {}, { error: 127 }, '127'],
  ])('%s %j', (tool, args, result, summary) => expect(toolResultSummary(tool, args, result)).toBe(summary));
});
