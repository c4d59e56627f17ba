// Microphone recording into a 16 kHz mono WAV file, with optional pause detection. Where the
// media recorder supports no WebM type it records in its own default type, and where there
// is no media recorder at all the samples are captured directly.

import { encodeWav, resampleLinear, WAV_RATE } from './wav.js';

const WEBM_TYPES = ['audio/webm;codecs=opus', 'audio/webm'];
const CHUNK_MS = 100;
const TICK_MS = 500;
export const MAX_RECORDING_MS = 5 * 60 * 1000;
const VAD_DEFAULTS = { vadThreshold: 12, vadSilenceMs: 1500, minDurationMs: 800 };

export function chooseRecorderType(isSupported) {
  return WEBM_TYPES.find((type) => isSupported(type)) ?? '';
}

// Samples straight from the audio graph, for engines without a media recorder.
class PcmCapture {
  constructor(stream) {
    this.ctx = new AudioContext();
    this.source = this.ctx.createMediaStreamSource(stream);
    this.node = this.ctx.createScriptProcessor(4096, 1, 1);
    this.parts = [];
    this.node.onaudioprocess = (event) => this.parts.push(Float32Array.from(event.inputBuffer.getChannelData(0)));
    this.source.connect(this.node);
    this.node.connect(this.ctx.destination);
  }

  async finish() {
    const rate = this.ctx.sampleRate;
    this.node.disconnect();
    this.source.disconnect();
    await this.ctx.close().catch(() => {});
    const joined = new Float32Array(this.parts.reduce((sum, part) => sum + part.length, 0));
    let offset = 0;
    for (const part of this.parts) { joined.set(part, offset); offset += part.length; }
    return encodeWav(resampleLinear(joined, rate, WAV_RATE));
  }
}

// A started media recorder, or null where the engine cannot record (then PCM is captured).
function startMediaRecorder(stream, chunks) {
  if (typeof MediaRecorder !== 'function') return null;
  try {
    const mimeType = chooseRecorderType((type) => MediaRecorder.isTypeSupported?.(type) === true);
    const recorder = mimeType ? new MediaRecorder(stream, { mimeType }) : new MediaRecorder(stream);
    recorder.ondataavailable = (event) => { if (event.data?.size > 0) chunks.push(event.data); };
    recorder.start(CHUNK_MS);
    return recorder;
  } catch (error) {
    console.warn('[Voice] No media recorder here, capturing samples instead:', error?.message ?? error);
    return null;
  }
}

async function recordingToWav(blob) {
  const ctx = new AudioContext({ sampleRate: WAV_RATE });
  try {
    const decoded = await ctx.decodeAudioData(await blob.arrayBuffer());
    return encodeWav(resampleLinear(decoded.getChannelData(0), decoded.sampleRate, WAV_RATE));
  } finally {
    await ctx.close().catch(() => {});
  }
}

export class VoiceRecorder {
  constructor() {
    this.mediaRecorder = null;
    this.pcm = null;
    this.audioChunks = [];
    this.stream = null;
    this.state = 'idle';
    this.startTime = 0;
    this.durationTimer = null;
    this.limitTimer = null;
    this.onStateChange = null;
    this.onAutoStop = null;
    this.vadContext = null;
    this.vadAnalyser = null;
    this.vadRafId = null;
    this.vadSilenceStart = null;
  }

  setStateCallback(callback) { this.onStateChange = callback; }
  setAutoStopCallback(callback) { this.onAutoStop = callback; }
  getState() { return this.state; }

  report(state, seconds = 0) {
    this.state = state;
    this.onStateChange?.(state, seconds);
  }

  async start(options = {}) {
    if (this.state !== 'idle') {
      console.warn('[Voice] Recorder is busy:', this.state);
      return;
    }
    try {
      this.stream = await navigator.mediaDevices.getUserMedia({
        audio: { sampleRate: WAV_RATE, channelCount: 1, echoCancellation: true, noiseSuppression: true },
      });
      this.audioChunks = [];
      this.mediaRecorder = startMediaRecorder(this.stream, this.audioChunks);
      if (!this.mediaRecorder) this.pcm = new PcmCapture(this.stream);
      this.startTime = Date.now();
      this.report('recording', 0);
      this.durationTimer = setInterval(() => this.report('recording', Math.floor((Date.now() - this.startTime) / 1000)), TICK_MS);
      // A forgotten dictation ends by itself.
      this.limitTimer = setTimeout(() => this.autoStop(), MAX_RECORDING_MS);
      if (options.vad) this.startVad({ ...VAD_DEFAULTS, ...options });
    } catch (error) {
      console.error('[Voice] Recording failed to start:', error);
      this.release();
      throw error;
    }
  }

  autoStop() {
    this.stopVad();
    if (this.state !== 'recording') return;
    if (this.onAutoStop) this.onAutoStop();
    else this.stop().catch((error) => console.error('[Voice] Auto stop failed:', error));
  }

  startVad({ vadThreshold, vadSilenceMs, minDurationMs }) {
    try {
      this.vadContext = new AudioContext();
      const source = this.vadContext.createMediaStreamSource(this.stream);
      this.vadAnalyser = this.vadContext.createAnalyser();
      this.vadAnalyser.fftSize = 512;
      this.vadAnalyser.smoothingTimeConstant = 0.3;
      source.connect(this.vadAnalyser);
      const bins = new Uint8Array(this.vadAnalyser.frequencyBinCount);
      let heard = false;
      this.vadSilenceStart = null;
      const frame = () => {
        if (this.state !== 'recording' || !this.vadAnalyser) return;
        this.vadAnalyser.getByteFrequencyData(bins);
        const level = bins.reduce((sum, value) => sum + value, 0) / bins.length;
        const now = Date.now();
        if (level > vadThreshold) {
          heard = true;
          this.vadSilenceStart = null;
        } else if (heard && now - this.startTime > minDurationMs) {
          this.vadSilenceStart ??= now;
          if (now - this.vadSilenceStart > vadSilenceMs) {
            this.vadRafId = null;
            this.autoStop();
            return;
          }
        }
        this.vadRafId = requestAnimationFrame(frame);
      };
      this.vadRafId = requestAnimationFrame(frame);
    } catch (error) {
      console.error('[Voice] Pause detection unavailable:', error);
      this.stopVad();
    }
  }

  stopVad() {
    if (this.vadRafId) cancelAnimationFrame(this.vadRafId);
    this.vadRafId = null;
    this.vadAnalyser = null;
    this.vadContext?.close().catch(() => {});
    this.vadContext = null;
    this.vadSilenceStart = null;
  }

  async stop() {
    if (this.state !== 'recording') throw new Error('当前未在录音');
    this.stopVad();
    clearInterval(this.durationTimer);
    clearTimeout(this.limitTimer);
    this.report('processing');
    try {
      let wav;
      if (this.pcm) wav = await this.pcm.finish();
      else {
        const recorder = this.mediaRecorder;
        await new Promise((resolve) => {
          recorder.onstop = resolve;
          recorder.stop();
        });
        wav = await recordingToWav(new Blob(this.audioChunks, { type: recorder.mimeType || 'audio/webm' }));
      }
      return wav;
    } finally {
      this.release();
    }
  }

  cancel() {
    this.stopVad();
    if (this.mediaRecorder?.state === 'recording') {
      this.mediaRecorder.ondataavailable = null;
      this.mediaRecorder.stop();
    }
    this.pcm?.ctx.close().catch(() => {});
    this.release();
  }

  release() {
    this.stopVad();
    clearInterval(this.durationTimer);
    clearTimeout(this.limitTimer);
    this.durationTimer = null;
    this.limitTimer = null;
    for (const track of this.stream?.getTracks() ?? []) track.stop();
    this.stream = null;
    this.mediaRecorder = null;
    this.pcm = null;
    this.audioChunks = [];
    if (this.state !== 'idle') this.report('idle');
  }
}
