// The signal of a finished run while the window is in the background: a short synthesised
// chord and a request for the user's attention.

import { invoke } from '../host/index.js';

const CLOSE_AFTER_MS = 1500;

function tone(context, master, { frequency, to, glideSeconds, gain, stopAt }) {
  const oscillator = context.createOscillator();
  const level = context.createGain();
  const now = context.currentTime;
  oscillator.type = 'sine';
  oscillator.frequency.setValueAtTime(frequency, now);
  if (to) oscillator.frequency.exponentialRampToValueAtTime(to, now + glideSeconds);
  gain(level.gain, now);
  oscillator.connect(level);
  level.connect(master);
  oscillator.start(now);
  oscillator.stop(now + stopAt);
  return oscillator;
}

export function playCompletionSound({ AudioContextType = globalThis.AudioContext ?? globalThis.webkitAudioContext } = {}) {
  try {
    const context = new AudioContextType();
    const master = context.createGain();
    master.gain.value = 0.2;
    master.connect(context.destination);
    tone(context, master, {
      frequency: 880, to: 440, glideSeconds: 0.5, stopAt: 0.7,
      gain: (gain, now) => { gain.setValueAtTime(0.2, now); gain.exponentialRampToValueAtTime(0.01, now + 0.7); },
    });
    const low = tone(context, master, {
      frequency: 330, stopAt: 0.8,
      gain: (gain, now) => { gain.setValueAtTime(0, now); gain.linearRampToValueAtTime(0.25, now + 0.15); gain.exponentialRampToValueAtTime(0.01, now + 0.8); },
    });
    const vibrato = context.createOscillator();
    const depth = context.createGain();
    vibrato.frequency.value = 4;
    depth.gain.value = 8;
    vibrato.connect(depth);
    depth.connect(low.frequency);
    vibrato.start(context.currentTime);
    vibrato.stop(context.currentTime + 0.8);
    tone(context, master, {
      frequency: 660, to: 550, glideSeconds: 0.4, stopAt: 0.4,
      gain: (gain, now) => { gain.setValueAtTime(0.08, now); gain.exponentialRampToValueAtTime(0.01, now + 0.4); },
    });
    setTimeout(() => context.close().catch(() => {}), CLOSE_AFTER_MS);
  } catch (error) {
    console.warn('[Sound] Notification sound playback failed', error);
  }
}

// Only a run that completed, and only while the window has no focus.
export function signalCompletion(finalState, {
  hasFocus = () => document.hasFocus(), play = playCompletionSound, call = invoke,
} = {}) {
  if (finalState !== 'completed' || hasFocus()) return false;
  play();
  Promise.resolve()
    .then(() => call('window_flash_frame', { flash: true }))
    .catch((error) => console.warn('[Window] Attention request failed:', error));
  return true;
}
