// A channel message whose member travels as base64 reaches its handler as the same bytes.
// Node has no Uint8Array.fromBase64, so this runs the atob fallback; WebKit takes its own
// decoder, which the terminal tests in the window cover.
import { describe, expect, it } from 'vitest';
import { Channel } from '../src/host/channel.js';
import { deliverText } from '../src/host/delivery.js';

const base64Of = (bytes) => Buffer.from(bytes).toString('base64');

const cases = [
  ['every byte value', Uint8Array.from({ length: 1024 }, (_, index) => index % 256)],
  ['invalid UTF-8', Uint8Array.from([0x80, 0xbf, 0xc0, 0xaf, 0xe0, 0x80, 0xaf, 0xc3, 0x28, 0xed, 0xa0, 0x80, 0xf4, 0x90, 0x80, 0x80, 0xf0, 0x9f, 0x98])],
  ['a 1 MiB burst', Uint8Array.from({ length: 1 << 20 }, (_, index) => (Math.imul(index + 1, 2654435761) >>> 24) & 0xff)],
  ['nothing', new Uint8Array(0)],
];

describe('bytes named as base64 in a channel message', () => {
  it.each(cases)('%s arrive exactly, as a Uint8Array, in a batch keeping their order', (_, bytes) => {
    const got = [];
    const channel = new Channel((message) => got.push(message));
    const half = bytes.length >> 1;
    const batch = [bytes.subarray(0, half), bytes.subarray(half)].map((part) => (
      { channel: channel.id, message: { kind: 'data', data: base64Of(part) }, base64: 'data' }));
    deliverText(JSON.stringify([...batch, { channel: channel.id, message: { kind: 'exit', code: 0 } }]));
    expect(got.map((message) => message.kind)).toEqual(['data', 'data', 'exit']);
    for (const message of got.slice(0, 2)) expect(message.data).toBeInstanceOf(Uint8Array);
    expect(Buffer.concat(got.slice(0, 2).map((message) => message.data)).equals(Buffer.from(bytes))).toBe(true);
  });
});
