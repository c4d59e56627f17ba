// MCP arguments and environment survive a round trip through their text fields; numbers are
// held to their controls' ranges and empty ones refused.
import { describe, expect, it } from 'vitest';
import { formatEnvironment, joinWords, parseEnvironment, splitWords, wholeNumber } from '../src/settings/form-rules.js';
import { recordFromForm } from '../src/settings/mcp-servers.js';

describe('MCP argument words', () => {
  it.each([
    ['-y  @scope/server   /tmp', ['-y', '@scope/server', '/tmp']],
    ['--root "/home/me/My Files" --name \'a b\'', ['--root', '/home/me/My Files', '--name', 'a b']],
    ['say "he said \\"hi\\"" back\\ slash', ['say', 'he said "hi"', 'back slash']],
    ['"" x', ['', 'x']],
    ['   ', []],
  ])('splits %j', (text, words) => {
    expect(splitWords(text)).toEqual({ value: words });
  });

  it('refuses an unclosed quote', () => {
    expect(splitWords('--root "/home/me')).toEqual({ error: 'mcp.unclosed_quote' });
  });

  it.each([
    [['-y', 'pkg']],
    [['/home/me/My Files', 'it\'s', 'say "x"', 'C:\\tools\\bin', '']],
  ])('joins and splits back unchanged: %j', (words) => {
    expect(splitWords(joinWords(words))).toEqual({ value: words });
  });
});

describe('MCP environment', () => {
  it('splits at the first "=" and keeps later ones in the value', () => {
    expect(parseEnvironment('A=1 B=x=y')).toEqual({ value: { A: '1', B: 'x=y' } });
  });

  it('keeps quoted values with blanks through a round trip', () => {
    const env = { TITLE: 'two words', EMPTY: '', PATHS: 'a=b c' };
    expect(parseEnvironment(formatEnvironment(env))).toEqual({ value: env });
  });

  it.each(['TOKEN', '=value'])('refuses the word %j with a hint naming it', (word) => {
    expect(parseEnvironment(`A=1 ${word}`)).toEqual({ error: 'mcp.env_invalid', args: [word] });
  });
});

describe('MCP form record', () => {
  const fields = { name: ' files ', transport: 'stdio', location: 'client', command: ' npx ', args: '-y "a b"', env: 'A=1', url: '' };

  it('builds a stdio record, leaving out what is empty', () => {
    expect(recordFromForm(fields)).toEqual({
      value: { name: 'files', transport: 'stdio', location: 'client', enabled: true, command: 'npx', args: ['-y', 'a b'], env: { A: '1' } },
    });
    expect(recordFromForm({ ...fields, command: ' ', args: '', env: '' }).value).toEqual({ name: 'files', transport: 'stdio', location: 'client', enabled: true });
  });

  it('builds an sse record with only its address', () => {
    expect(recordFromForm({ ...fields, transport: 'sse', url: ' http://127.0.0.1:9/sse ' }).value)
      .toEqual({ name: 'files', transport: 'sse', location: 'client', enabled: true, url: 'http://127.0.0.1:9/sse' });
  });

  it.each([
    [{ name: '  ' }, 'mcp.name_required', 'name'],
    [{ env: 'A=1 TOKEN' }, 'mcp.env_invalid', 'env'],
    [{ args: '"open' }, 'mcp.unclosed_quote', 'args'],
  ])('refuses %j', (change, error, field) => {
    expect(recordFromForm({ ...fields, ...change })).toMatchObject({ error, field });
  });
});

describe('whole numbers of the tools page', () => {
  const results = { min: 1, max: 10 };
  it.each([
    ['5', results, 5],
    ['0', results, 1],
    ['-3', results, 1],
    ['99', results, 10],
    ['7.6', results, 8],
    [' 3 ', results, 3],
    ['50', { min: 100 }, 100],
    ['123456', { min: 100 }, 123456],
  ])('%j within %j is %d', (text, range, value) => {
    expect(wholeNumber(text, range)).toEqual({ value });
  });

  it.each(['', '   ', undefined])('refuses the empty field %j, never giving null', (text) => {
    expect(wholeNumber(text, results)).toEqual({ error: 'settings.number_required' });
  });
});
