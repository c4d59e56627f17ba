// The recorder's WAV encoding and resampling, and the streamed speech's sentence cutting.
import { describe, expect, it } from 'vitest';
import { base64ToBytes, bytesToBase64, encodeWav, resampleLinear, sampleValue } from '../src/voice/wav.js';
import { takeSentences } from '../src/voice/sentences.js';

const text = (bytes, offset, length) => String.fromCharCode(...bytes.slice(offset, offset + length));

describe('WAV encoding', () => {
  it('turns one second at 48 kHz into a 16 kHz mono file with a 44-byte header', () => {
    const samples = resampleLinear(new Float32Array(48000).fill(0.25), 48000);
    expect(samples.length).toBe(16000);
    const wav = encodeWav(samples);
    const view = new DataView(wav.buffer);
    expect(wav.length).toBe(44 + 32000);
    expect([text(wav, 0, 4), text(wav, 8, 4), text(wav, 12, 4), text(wav, 36, 4)]).toEqual(['RIFF', 'WAVE', 'fmt ', 'data']);
    expect(view.getUint32(4, true)).toBe(32036);
    expect([view.getUint32(16, true), view.getUint16(20, true), view.getUint16(22, true), view.getUint32(24, true),
      view.getUint32(28, true), view.getUint16(32, true), view.getUint16(34, true), view.getUint32(40, true)])
      .toEqual([16, 1, 1, 16000, 32000, 2, 16, 32000]);
    expect(view.getInt16(44, true)).toBe(8191);
  });

  it('clamps and scales samples asymmetrically, cutting toward zero', () => {
    expect([-1, 1, -2, 3, 0.5, -0.5, 0].map(sampleValue)).toEqual([-32768, 32767, -32768, 32767, 16383, -16384, 0]);
    const view = new DataView(encodeWav(Float32Array.from([-1, 1])).buffer);
    expect([view.getInt16(44, true), view.getInt16(46, true)]).toEqual([-32768, 32767]);
  });

  it('interpolates linearly between neighbours and keeps a 16 kHz input as it is', () => {
    expect([...resampleLinear(Float32Array.from([0, 1, 0, 1]), 32000)]).toEqual([0, 0]);
    expect([...resampleLinear(Float32Array.from([0, 1]), 8000)]).toEqual([0, 0.5, 1, 1]);
    expect([...resampleLinear(Float32Array.from([0.1, 0.2]), 16000)].map((v) => +v.toFixed(3))).toEqual([0.1, 0.2]);
    const bytes = Uint8Array.from([0, 255, 128, 7]);
    expect(base64ToBytes(bytesToBase64(bytes))).toEqual(bytes);
  });
});

describe('sentence cutting', () => {
  it('cuts after Chinese ends and line breaks, and after English ends only when white space follows', () => {
    expect(takeSentences('今天天气很好。我们出去走走吧！还有')).toEqual({ sentences: ['今天天气很好。', '我们出去走走吧！'], rest: '还有' });
    expect(takeSentences('Version 2.5 is out! Next')).toEqual({ sentences: ['Version 2.5 is out!'], rest: 'Next' });
    expect(takeSentences('Version 2.5 is out')).toEqual({ sentences: [], rest: 'Version 2.5 is out' });
  });

  it('cuts a long text without ends at 150 characters, or after its last comma or space before that', () => {
    const plain = 'a'.repeat(200);
    expect(takeSentences(plain)).toEqual({ sentences: ['a'.repeat(150)], rest: 'a'.repeat(50) });
    const spaced = `${'b'.repeat(100)} ${'c'.repeat(99)}`;
    expect(takeSentences(spaced).sentences).toEqual(['b'.repeat(100)]);
  });

  it.each([
    ['150 emoji and more', '😀'.repeat(200), '😀'.repeat(150), '😀'.repeat(50)],
    ['an emoji across the 150th unit', `${'a'.repeat(149)}😀${'a'.repeat(60)}`, `${'a'.repeat(149)}😀`, 'a'.repeat(60)],
    ['150 characters that are more units are not cut yet', '😀'.repeat(100) + 'a'.repeat(50), null, null],
  ])('counts the 150 in characters and never splits an emoji: %s', (_, text, sentence, rest) => {
    const result = takeSentences(text);
    expect(result).toEqual(sentence === null ? { sentences: [], rest: text } : { sentences: [sentence], rest });
    expect(result.sentences.join('') + result.rest).not.toMatch(/[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/);
  });

  it('the shortest sentence is counted in characters too: three emoji and a full stop are too short', () => {
    expect(takeSentences('😀😀😀😀😀。')).toEqual({ sentences: ['😀😀😀😀😀。'], rest: '' });
    expect(takeSentences('😀😀😀。')).toEqual({ sentences: [], rest: '😀😀😀。' });
  });

  it('joins a very short first sentence with the next one instead of holding all speech back', () => {
    expect(takeSentences('好的。接下来我们看第二部分。然后')).toEqual({ sentences: ['好的。接下来我们看第二部分。'], rest: '然后' });
    expect(takeSentences('Ok. ')).toEqual({ sentences: [], rest: 'Ok. ' });
    expect(takeSentences('\n\nHello there. ')).toEqual({ sentences: ['Hello there.'], rest: '' });
  });
});
