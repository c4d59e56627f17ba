// A terminal's output reaches the page byte for byte: every byte value, invalid UTF-8 and a
// 1 MiB burst, written raw by a shell on a real pseudo-terminal and taken from the terminal's
// channel by the page's own host module.

import assert from 'node:assert/strict';
import { mkdtempSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { caseLimitMs } from '../kit/limits.mjs';
import { launchBrowser, startHarness } from './support/harness.mjs';
import { openHostProbe } from './support/host-probe.mjs';

const guard = { timeout: caseLimitMs };

let harness;
let browser;
let page;
let folder;

before(async () => {
  folder = realpathSync(mkdtempSync(join(tmpdir(), 'kestrine-terminal-bytes-')));
  harness = await startHarness({ env: { SHELL: '/bin/sh' } });
  browser = await launchBrowser();
  page = await openHostProbe(browser, harness);
});

after(async () => {
  await browser?.close();
  await harness?.stop();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

const everyValue = Buffer.from(Array.from({ length: 1024 }, (_, index) => index % 256));
const invalidUtf8 = Buffer.from([
  0x80, 0xbf, // lone continuation bytes
  0xc0, 0xaf, 0xe0, 0x80, 0xaf, // overlong forms
  0xc3, 0x28, 0xe2, 0x82, 0x28, // sequences cut by an ASCII byte
  0xed, 0xa0, 0x80, // an encoded surrogate
  0xf4, 0x90, 0x80, 0x80, // past U+10FFFF
  0xf0, 0x9f, 0x98, // a four-byte sequence cut short at the end
]);
const burst = Buffer.from(Array.from({ length: 1 << 20 }, (_, index) => (Math.imul(index + 1, 2654435761) >>> 24) & 0xff));

// The page opens a terminal whose shell writes raw (no output processing, no echo), prints
// each file between two markers and ends; the bytes between the markers come back.
async function bytesThroughTerminal(files) {
  const paths = files.map(({ name, bytes }) => {
    const path = join(folder, name);
    writeFileSync(path, bytes);
    return path;
  });
  const mark = (word) => `printf '\\074\\074${word}\\076\\076'`;
  const script = `stty -opost -echo\n${paths.map((path) => `${mark('begin')}; cat '${path}'; ${mark('end')}`).join('; ')}; exit\n`;
  const found = await page.evaluate(async ({ script, cwd }) => {
    const host = window.kestrineHost;
    const chunks = [];
    let total = 0;
    const exited = new Promise((resolve) => {
      const channel = new host.Channel((message) => {
        if (message.kind === 'data') {
          if (!(message.data instanceof Uint8Array)) throw new Error('data is not a Uint8Array');
          chunks.push(message.data);
          total += message.data.length;
        } else if (message.kind === 'exit') resolve();
      });
      window.__bytesChannel = channel;
    });
    const id = `terminal-${crypto.randomUUID()}`;
    await host.invoke('terminal_create', { id, cwd, cols: 80, rows: 24, onEvent: window.__bytesChannel });
    await host.invoke('terminal_write', { id, data: script });
    await exited;
    const all = new Uint8Array(total);
    let offset = 0;
    for (const chunk of chunks) {
      all.set(chunk, offset);
      offset += chunk.length;
    }
    // Latin-1 keeps one character per byte, so the markers are found as text.
    let text = '';
    for (let at = 0; at < all.length; at += 0x8000) text += String.fromCharCode(...all.subarray(at, at + 0x8000));
    const pieces = [];
    for (let from = 0; (from = text.indexOf('<<begin>>', from)) !== -1;) {
      const start = from + '<<begin>>'.length;
      const end = text.indexOf('<<end>>', start);
      pieces.push(btoa(text.slice(start, end)));
      from = end;
    }
    return pieces;
  }, { script, cwd: folder });
  return found.map((piece) => Buffer.from(piece, 'base64'));
}

test('a terminal\'s bytes reach the page exactly', guard, async () => {
  const files = [
    { name: 'every-value.bin', bytes: everyValue },
    { name: 'invalid-utf8.bin', bytes: Buffer.concat(Array.from({ length: 64 }, () => invalidUtf8)) },
    { name: 'burst.bin', bytes: burst },
  ];
  const received = await bytesThroughTerminal(files);
  assert.equal(received.length, files.length);
  files.forEach(({ name, bytes }, index) => {
    assert.equal(received[index].length, bytes.length, `${name}: length`);
    assert.ok(received[index].equals(bytes), `${name}: the bytes differ`);
  });
});
