// Playing synthesised speech: one message's audio (AudioPlayer), messages read one after
// the other (SpeechQueue), and a reply spoken sentence by sentence while it streams
// (StreamingSpeech).

import { takeSentences } from './sentences.js';

const POLL_MS = 200;
let synthesize = async () => ({ error: 'TTS 合成回调未初始化' });

export function setSpeechSynthesizer(synthesizer) {
  synthesize = synthesizer;
}

const mpegUrl = (bytes) => URL.createObjectURL(new Blob([bytes], { type: 'audio/mpeg' }));

export class AudioPlayer {
  constructor() {
    this.currentAudio = null;
    this.currentMessageId = null;
    this.onStateChange = null;
  }

  setStateCallback(callback) { this.onStateChange = callback; }
  getCurrentMessageId() { return this.currentAudio ? this.currentMessageId : null; }
  report(state, messageId) { this.onStateChange?.(state, messageId); }

  async play(bytes, messageId) {
    this.stop();
    this.currentMessageId = messageId;
    this.report('loading', messageId);
    const url = mpegUrl(bytes);
    const audio = new Audio(url);
    this.currentAudio = audio;
    const end = () => {
      URL.revokeObjectURL(url);
      if (this.currentAudio !== audio) return;
      this.currentAudio = null;
      this.report('idle', messageId);
    };
    audio.onended = end;
    audio.onerror = end;
    try {
      await audio.play();
      if (this.currentAudio === audio) this.report('playing', messageId);
    } catch (error) {
      console.error('[Voice] Playback failed:', error);
      end();
    }
  }

  togglePause() {
    const audio = this.currentAudio;
    if (!audio) return;
    if (audio.paused) {
      audio.play().then(() => this.report('playing', this.currentMessageId)).catch((error) => console.error('[Voice] Resume failed:', error));
    } else {
      audio.pause();
      this.report('paused', this.currentMessageId);
    }
  }

  stop() {
    const audio = this.currentAudio;
    if (!audio) return;
    this.currentAudio = null;
    audio.pause();
    audio.removeAttribute('src');
    audio.load?.();
    this.report('idle', this.currentMessageId);
  }
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export class SpeechQueue {
  constructor(player, streaming) {
    this.queue = [];
    this.processing = false;
    this.player = player;
    this.streaming = streaming;
    this.abortController = null;
    this.generation = 0;
    this.activeRequestMessageId = null;
  }

  holds(messageId) {
    return this.player.getCurrentMessageId() === messageId || this.activeRequestMessageId === messageId
      || this.queue.some((item) => item.messageId === messageId);
  }

  speak(text, messageId) {
    this.streaming?.cancel();
    const other = (this.player.getCurrentMessageId() && this.player.getCurrentMessageId() !== messageId)
      || (this.activeRequestMessageId && this.activeRequestMessageId !== messageId)
      || this.queue.some((item) => item.messageId !== messageId);
    if (other) this.cancelAll();
    if (this.holds(messageId)) return;
    this.queue.push({ text, messageId });
    if (!this.processing) this.run(this.generation);
  }

  async run(generation) {
    this.processing = true;
    this.abortController = new AbortController();
    try {
      while (this.queue.length && generation === this.generation) {
        const item = this.queue.shift();
        this.activeRequestMessageId = item.messageId;
        const result = await synthesize(item.text);
        if (generation !== this.generation) return;
        this.activeRequestMessageId = null;
        if (result?.error || !result?.audio) {
          console.error('[Voice] Synthesis failed:', result?.error);
          continue;
        }
        await this.player.play(result.audio, item.messageId);
        while (generation === this.generation && this.player.getCurrentMessageId() === item.messageId) await sleep(POLL_MS);
      }
    } catch (error) {
      if (error?.name !== 'AbortError' && generation === this.generation) console.error('[Voice] Read aloud failed:', error);
      if (generation !== this.generation) return;
    }
    if (generation === this.generation) {
      this.processing = false;
      this.activeRequestMessageId = null;
    }
  }

  cancelAll() {
    this.generation += 1;
    this.queue = [];
    this.abortController?.abort();
    this.activeRequestMessageId = null;
    this.player.stop();
    this.processing = false;
  }
}

export class StreamingSpeech {
  constructor() {
    this.pendingText = '';
    this.sentenceQueue = [];
    this.audioQueue = [];
    this.isSynthesizing = false;
    this.isPlaying = false;
    this.cancelled = true;
    this.messageId = null;
    this.currentAudio = null;
    this.pausedByUser = false;
    this.onStateChange = null;
    this.stopOthers = () => {};
  }

  setStateCallback(callback) { this.onStateChange = callback; }
  getCurrentMessageId() { return this.messageId; }

  report(state) {
    let shown = state;
    if (state !== 'idle' && this.pausedByUser) shown = 'paused';
    else if (state !== 'idle' && this.isPlaying) shown = 'playing';
    this.onStateChange?.(shown, this.messageId);
  }

  startStreaming(messageId) {
    this.cancel();
    this.messageId = messageId;
    this.cancelled = false;
    this.pausedByUser = false;
    this.pendingText = '';
    this.report('buffering');
    this.stopOthers();
  }

  feedToken(text) {
    if (this.cancelled) return;
    this.pendingText += String(text ?? '');
    const { sentences, rest } = takeSentences(this.pendingText);
    this.pendingText = rest;
    this.sentenceQueue.push(...sentences);
    this.synthesizeLoop();
  }

  finishStreaming() {
    if (this.cancelled) return;
    const rest = this.pendingText.trim();
    this.pendingText = '';
    if (rest) this.sentenceQueue.push(rest);
    this.synthesizeLoop();
    this.checkDone();
  }

  async synthesizeLoop() {
    if (this.isSynthesizing) return;
    this.isSynthesizing = true;
    while (this.sentenceQueue.length && !this.cancelled) {
      const sentence = this.sentenceQueue.shift();
      this.report('synthesizing');
      const result = await synthesize(sentence);
      if (this.cancelled) break;
      if (result?.audio) {
        this.audioQueue.push(result.audio);
        this.playLoop();
      } else {
        console.error('[Voice] Synthesis failed:', result?.error);
      }
    }
    this.isSynthesizing = false;
    this.checkDone();
  }

  playOne(bytes) {
    return new Promise((resolve) => {
      const url = mpegUrl(bytes);
      const audio = new Audio(url);
      this.currentAudio = audio;
      const done = () => {
        URL.revokeObjectURL(url);
        if (this.currentAudio === audio) this.currentAudio = null;
        resolve();
      };
      audio.onended = done;
      audio.onerror = done;
      audio.play().catch(done);
    });
  }

  async playLoop() {
    if (this.isPlaying) return;
    this.isPlaying = true;
    while (this.audioQueue.length && !this.cancelled) {
      const bytes = this.audioQueue.shift();
      this.report('playing');
      await this.playOne(bytes);
    }
    this.isPlaying = false;
    this.checkDone();
  }

  checkDone() {
    if (!this.cancelled && !this.isSynthesizing && !this.isPlaying && !this.sentenceQueue.length && !this.audioQueue.length && !this.pendingText) {
      this.report('idle');
    }
  }

  cancel() {
    if (this.cancelled) return;
    this.cancelled = true;
    this.pendingText = '';
    this.sentenceQueue = [];
    this.audioQueue = [];
    this.isSynthesizing = false;
    this.isPlaying = false;
    const audio = this.currentAudio;
    this.currentAudio = null;
    audio?.pause();
    this.pausedByUser = false;
    this.onStateChange?.('idle', this.messageId);
  }

  togglePause() {
    const audio = this.currentAudio;
    if (!audio || this.cancelled) return false;
    if (audio.paused) {
      this.pausedByUser = false;
      audio.play().then(() => this.report('playing')).catch((error) => {
        console.error('[Voice] Resume failed:', error);
        this.cancel();
      });
    } else {
      audio.pause();
      this.pausedByUser = true;
      this.report('paused');
    }
    return true;
  }

  isActive() {
    return !this.cancelled && (Boolean(this.pendingText) || this.sentenceQueue.length > 0 || this.audioQueue.length > 0 || this.isSynthesizing || this.isPlaying);
  }
}
