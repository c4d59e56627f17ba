// Streamed speech and the read-aloud queue with a fake synthesizer and fake audio elements.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AudioPlayer, setSpeechSynthesizer, SpeechQueue, StreamingSpeech } from '../src/voice/playback.js';

class FakeAudio {
  static playing = [];
  constructor(url) { this.src = url; this.paused = true; }
  play() { this.paused = false; FakeAudio.playing.push(this); return Promise.resolve(); }
  pause() { this.paused = true; }
  load() {}
  removeAttribute() {}
  end() { this.paused = true; this.onended?.(); }
}

const flush = async () => { for (let i = 0; i < 5; i += 1) await Promise.resolve(); };

describe('voice playback', () => {
  let spoken;
  beforeEach(() => {
    FakeAudio.playing = [];
    spoken = [];
    vi.stubGlobal('Audio', FakeAudio);
    URL.createObjectURL = () => 'blob:x';
    URL.revokeObjectURL = () => {};
    setSpeechSynthesizer(async (text) => { spoken.push(text); return { audio: new Uint8Array([1]) }; });
  });
  afterEach(() => vi.unstubAllGlobals());

  it('speaks each sentence as soon as it ends, then reports idle once all audio played', async () => {
    const speech = new StreamingSpeech();
    const states = [];
    speech.setStateCallback((state, id) => states.push(`${state}:${id}`));
    speech.startStreaming('m1');
    speech.feedToken('第一句话说完了。第二');
    await flush();
    expect(spoken).toEqual(['第一句话说完了。']);
    expect(speech.isActive()).toBe(true);
    speech.feedToken('句也说完了');
    speech.finishStreaming();
    await flush();
    FakeAudio.playing[0].end();
    await flush();
    expect(spoken).toEqual(['第一句话说完了。', '第二句也说完了']);
    FakeAudio.playing[1].end();
    await flush();
    expect(states[0]).toBe('buffering:m1');
    expect(states).toContain('playing:m1');
    expect(states.at(-1)).toBe('idle:m1');
    expect(speech.isActive()).toBe(false);
  });

  it('pauses and resumes the sentence that plays, and a cancel drops what waits', async () => {
    const speech = new StreamingSpeech();
    const states = [];
    speech.setStateCallback((state) => states.push(state));
    speech.startStreaming('m2');
    speech.feedToken('Hello there, friend. And more text follows here. ');
    await flush();
    expect(speech.togglePause()).toBe(true);
    expect(states.at(-1)).toBe('paused');
    speech.togglePause();
    await flush();
    expect(states.at(-1)).toBe('playing');
    speech.cancel();
    expect(speech.togglePause()).toBe(false);
    expect(states.at(-1)).toBe('idle');
  });

  it('reads one message once however often it is asked, and a late synthesis after a reset is dropped', async () => {
    const player = new AudioPlayer();
    const queue = new SpeechQueue(player, new StreamingSpeech());
    queue.speak('one', 'a');
    queue.speak('one', 'a');
    await flush();
    expect(spoken).toEqual(['one']);
    let release;
    setSpeechSynthesizer(() => new Promise((resolve) => { release = resolve; }));
    queue.speak('two', 'b');
    await flush();
    queue.cancelAll();
    release({ audio: new Uint8Array([2]) });
    await flush();
    expect(player.getCurrentMessageId()).toBeNull();
  });
});
