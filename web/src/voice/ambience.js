// The soft pad played while the agent thinks in the voice conversation, and the detector
// that notices the user speaking over a reply.

const PARTIALS = [
  [130.8, 0.05, 0.3, 0.3], [174, 0.08, 0.3, 0.25], [220, 0.8, 0.7, 0.1],
  [261.6, 1.2, 0.8, 0.06], [329.6, 1.5, 0.9, 0.03], [293.7, 0.9, 0.75, 0.04],
];
const FADE_IN_S = 2;
const FADE_OUT_S = 1.5;
const RELEASE_MS = 1600;

export class AmbientSound {
  constructor() {
    this.ctx = null;
    this.masterGain = null;
    this.oscillators = [];
    this.lfoGains = [];
    this.isPlaying = false;
    this.fadeTimer = null;
    this.volume = 0.08;
  }

  getIsPlaying() { return this.isPlaying; }

  start() {
    if (this.isPlaying) return;
    try {
      this.ctx = new AudioContext();
      this.masterGain = this.ctx.createGain();
      this.masterGain.gain.value = 0;
      this.masterGain.connect(this.ctx.destination);
      for (const [frequency, rate, depth, level] of PARTIALS) {
        const tone = this.ctx.createOscillator();
        tone.frequency.value = frequency;
        const gain = this.ctx.createGain();
        gain.gain.value = level;
        const lfo = this.ctx.createOscillator();
        lfo.frequency.value = rate;
        const lfoGain = this.ctx.createGain();
        lfoGain.gain.value = depth * level;
        lfo.connect(lfoGain).connect(gain.gain);
        tone.connect(gain).connect(this.masterGain);
        tone.start();
        lfo.start();
        this.oscillators.push(tone, lfo);
        this.lfoGains.push(lfoGain);
      }
      this.masterGain.gain.linearRampToValueAtTime(this.volume, this.ctx.currentTime + FADE_IN_S);
      this.isPlaying = true;
    } catch (error) {
      console.error('[Voice] Ambient sound failed:', error);
      this.release();
    }
  }

  stop() {
    if (!this.isPlaying) return;
    try {
      const gain = this.masterGain.gain;
      gain.cancelScheduledValues(this.ctx.currentTime);
      gain.setValueAtTime(gain.value, this.ctx.currentTime);
      gain.linearRampToValueAtTime(0, this.ctx.currentTime + FADE_OUT_S);
      this.isPlaying = false;
      clearTimeout(this.fadeTimer);
      this.fadeTimer = setTimeout(() => this.release(), RELEASE_MS);
    } catch {
      this.release();
    }
  }

  stopImmediate() {
    this.release();
  }

  release() {
    for (const oscillator of this.oscillators) {
      try { oscillator.stop(); } catch { /* already stopped */ }
    }
    this.oscillators = [];
    this.lfoGains = [];
    this.ctx?.close().catch(() => {});
    this.ctx = null;
    this.masterGain = null;
    clearTimeout(this.fadeTimer);
    this.fadeTimer = null;
    this.isPlaying = false;
  }
}

export class BargeInDetector {
  constructor() {
    this.stream = null;
    this.ctx = null;
    this.analyser = null;
    this.rafId = null;
    this.active = false;
    this.onBargeIn = null;
    this.baseline = 0;
    this.multiplier = 2.5;
    this.minThreshold = 10;
    this.calibrateMs = 500;
    this.stage1Ms = 150;
    this.stage2DelayMs = 120;
    this.stage = 'calibrate';
    this.startTime = 0;
    this.voiceStart = null;
    this.verifyStart = null;
    this.calibrateSamples = [];
  }

  setCallback(callback) { this.onBargeIn = callback; }
  isActive() { return this.active; }

  threshold() {
    return Math.max(this.baseline * this.multiplier, this.minThreshold);
  }

  // One analyser reading; exposed so the stages can be followed without a microphone.
  step(level, now) {
    if (this.stage === 'calibrate') {
      this.calibrateSamples.push(level);
      if (now - this.startTime >= this.calibrateMs) {
        this.baseline = this.calibrateSamples.reduce((sum, value) => sum + value, 0) / this.calibrateSamples.length;
        this.stage = 'listen';
        console.log('[Voice] Barge-in baseline', this.baseline.toFixed(1), 'threshold', this.threshold().toFixed(1));
      }
      return false;
    }
    if (this.stage === 'listen') {
      if (level > this.threshold()) {
        this.voiceStart ??= now;
        if (now - this.voiceStart > this.stage1Ms) {
          this.stage = 'verify';
          this.verifyStart = now;
        }
      } else {
        this.voiceStart = null;
        this.baseline = this.baseline * 0.98 + level * 0.02;
      }
      return false;
    }
    if (now - this.verifyStart < this.stage2DelayMs) return false;
    if (level > this.threshold()) return true;
    console.log('[Voice] Barge-in: transient noise');
    this.stage = 'listen';
    this.voiceStart = null;
    return false;
  }

  async start() {
    if (this.active) return;
    this.active = true;
    try {
      this.stream = await navigator.mediaDevices.getUserMedia({ audio: { echoCancellation: true, noiseSuppression: true } });
      if (!this.active) return this.stop();
      this.ctx = new AudioContext();
      this.analyser = this.ctx.createAnalyser();
      this.analyser.fftSize = 256;
      this.analyser.smoothingTimeConstant = 0.3;
      this.ctx.createMediaStreamSource(this.stream).connect(this.analyser);
      this.stage = 'calibrate';
      this.startTime = Date.now();
      const bins = new Uint8Array(this.analyser.frequencyBinCount);
      const frame = () => {
        if (!this.active || !this.analyser) return;
        this.analyser.getByteFrequencyData(bins);
        const level = bins.reduce((sum, value) => sum + value, 0) / bins.length;
        if (this.step(level, Date.now())) {
          const callback = this.onBargeIn;
          this.stop();
          callback?.();
          return;
        }
        this.rafId = requestAnimationFrame(frame);
      };
      this.rafId = requestAnimationFrame(frame);
    } catch (error) {
      console.error('[Voice] Barge-in failed to start:', error);
      this.stop();
    }
  }

  stop() {
    this.active = false;
    if (this.rafId) cancelAnimationFrame(this.rafId);
    this.rafId = null;
    for (const track of this.stream?.getTracks() ?? []) track.stop();
    this.stream = null;
    this.ctx?.close().catch(() => {});
    this.ctx = null;
    this.analyser = null;
    this.stage = 'calibrate';
    this.calibrateSamples = [];
    this.voiceStart = null;
    this.verifyStart = null;
  }
}
