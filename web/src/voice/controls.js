// The voice controls of the main window: dictation, read-aloud buttons and automatic
// reading, the voice settings and the full-window voice conversation.

import './voice.css';
import { t } from '../i18n/index.js';
import { setStatus } from '../shell/status.js';
import { AmbientSound, BargeInDetector } from './ambience.js';
import { AudioPlayer, setSpeechSynthesizer, SpeechQueue, StreamingSpeech } from './playback.js';
import { VoiceRecorder } from './recorder.js';
import { base64ToBytes, bytesToBase64 } from './wav.js';

const AUTOPLAY_KEY = 'kestrine-tts-autoplay';
const VOICE_KEY = 'kestrine-tts-voice';
const VOICE_TIMEOUT_MS = 120_000;
const ERROR_MS = 3000;
const NOTICE_MS = 2000;

export const voiceRecorder = new VoiceRecorder();
export const audioPlayer = new AudioPlayer();
export const streamingSpeech = new StreamingSpeech();
export const speechQueue = new SpeechQueue(audioPlayer, streamingSpeech);
export const ambientSound = new AmbientSound();
export const bargeInDetector = new BargeInDetector();
streamingSpeech.stopOthers = () => { audioPlayer.stop(); speechQueue.cancelAll(); };

const voice = {
  client: null,
  voiceStatus: null,
  ttsAutoPlay: false,
  voiceModeActive: false,
  lastStreamReport: null,
  composer: null,
  runtime: null,
  state: null,
};

const byId = (id) => document.getElementById(id);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function flashStatus(key, dot, ms, arg) {
  setStatus(t(key, arg), dot);
  setTimeout(() => setStatus(t('titlebar.status_ready'), 'ready'), ms);
}

function transcribe(wav) {
  return voice.client.request('voice.transcribe', { audioData: bytesToBase64(wav) }, VOICE_TIMEOUT_MS);
}

export function installSynthesizer(client) {
  setSpeechSynthesizer(async (text) => {
    const reply = await client.request('voice.synthesize', { text }, VOICE_TIMEOUT_MS);
    if (reply?.error || !reply?.audio) return { error: reply?.error || 'no audio' };
    return { audio: base64ToBytes(reply.audio) };
  });
}

// ---- read-aloud buttons

const BUTTON_GLYPHS = { idle: 'play', loading: 'loading', playing: 'pause', paused: 'play' };

export function setTtsButtonState(messageId, state) {
  for (const button of document.querySelectorAll('.tts-play-btn')) {
    if (button.dataset.msgId !== String(messageId)) continue;
    const glyph = BUTTON_GLYPHS[state] ?? 'play';
    for (const name of ['play', 'pause', 'loading']) {
      const icon = button.querySelector(`.tts-icon-${name}`);
      if (icon) icon.hidden = name !== glyph;
    }
    button.classList.toggle('active', state !== 'idle');
    button.dataset.state = state;
  }
}

const STREAM_TO_BUTTON = { playing: 'playing', paused: 'paused', buffering: 'loading', synthesizing: 'loading' };

export function restoreTtsButtonState(messageId) {
  const last = voice.lastStreamReport;
  if (last && last.messageId === messageId) setTtsButtonState(messageId, STREAM_TO_BUTTON[last.state] ?? 'idle');
}

function onStreamReport(state, messageId) {
  voice.lastStreamReport = messageId ? { messageId, state } : null;
  if (messageId) setTtsButtonState(messageId, STREAM_TO_BUTTON[state] ?? 'idle');
  if (voice.voiceModeActive && state === 'playing' && ['answering', 'speaking'].includes(overlayState())) setVoiceModeState('speaking');
}

function messageText(button) {
  const message = button.closest('.message');
  return message?.querySelector('.markdown-body')?.innerText ?? message?.querySelector('.markdown-body')?.textContent ?? '';
}

function onReadAloudClick(event) {
  const button = event.target.closest('.tts-play-btn');
  if (!button) return;
  const messageId = button.dataset.msgId;
  if (streamingSpeech.getCurrentMessageId() === messageId && streamingSpeech.isActive()) {
    if (!streamingSpeech.togglePause()) streamingSpeech.cancel();
    return;
  }
  if (audioPlayer.getCurrentMessageId() === messageId) {
    audioPlayer.togglePause();
    return;
  }
  streamingSpeech.cancel();
  const text = messageText(button).trim();
  if (text) speechQueue.speak(text, messageId);
}

// The message list tells the engine about a streaming reply.
const streamObserver = {
  provisional: false,
  started(messageId) {
    this.provisional = false;
    if (voice.ttsAutoPlay || voice.voiceModeActive) streamingSpeech.startStreaming(messageId);
  },
  token(text, provisional) {
    if (provisional) this.provisional = true;
    else streamingSpeech.feedToken(text);
  },
  finished(messageId, finalText, provisional) {
    if (provisional || this.provisional) streamingSpeech.feedToken(finalText);
    streamingSpeech.finishStreaming();
    restoreTtsButtonState(messageId);
  },
  discarded() {
    streamingSpeech.cancel();
  },
};

// ---- dictation

function showRecorderState(state, seconds) {
  const mic = byId('mic-btn');
  const indicator = byId('recording-indicator');
  const text = byId('recording-text');
  const recording = state === 'recording';
  mic?.classList.toggle('recording', recording);
  byId('mic-icon-default')?.toggleAttribute('hidden', recording);
  byId('mic-icon-recording')?.toggleAttribute('hidden', !recording);
  indicator?.classList.toggle('hidden', state === 'idle');
  if (text && recording) text.textContent = `${t('chat.recording')} ${seconds}s`;
  if (text && state === 'processing') text.textContent = t('chat.recognizing');
}

async function finishDictation() {
  try {
    const wav = await voiceRecorder.stop();
    setStatus(t('status.recognizing'), 'running');
    const reply = await transcribe(wav);
    if (reply?.error) return flashStatus('voice.recognition_failed', 'error', ERROR_MS);
    if (reply?.text) {
      const input = byId('message-input');
      input.value = input.value ? `${input.value} ${reply.text}` : reply.text;
      input.dispatchEvent(new Event('input', { bubbles: true }));
      input.focus();
      setStatus(t('titlebar.status_ready'), 'ready');
      return;
    }
    flashStatus('voice.not_recognized', 'ready', NOTICE_MS);
  } catch (error) {
    console.error('[Voice] Dictation failed:', error);
    flashStatus('voice.process_failed', 'error', ERROR_MS);
  }
}

async function onMicClick(event) {
  if (event.currentTarget.classList.contains('disabled')) return flashStatus('status.llm_unavailable', 'error', ERROR_MS);
  const state = voiceRecorder.getState();
  if (state === 'idle') {
    streamingSpeech.cancel();
    try {
      await voiceRecorder.start({});
    } catch {
      flashStatus('voice.mic_failed', 'error', ERROR_MS);
    }
  } else if (state === 'recording') {
    await finishDictation();
  }
}

// ---- voice status and settings

export async function checkVoiceStatus() {
  if (!voice.client) return;
  try {
    const status = await voice.client.request('voice.get-status', undefined, VOICE_TIMEOUT_MS);
    voice.voiceStatus = status;
    voice.ttsAutoPlay = status?.tts?.autoPlay === true;
    const toggle = byId('tts-autoplay-toggle');
    if (toggle) toggle.checked = voice.ttsAutoPlay;
    const select = byId('tts-voice-select');
    if (select && status?.tts?.voice && [...select.options].some((option) => option.value === status.tts.voice)) select.value = status.tts.voice;
    const available = status?.stt?.available === true;
    const mic = byId('mic-btn');
    const mode = byId('voice-mode-btn');
    mic?.classList.toggle('disabled', !available);
    mode?.classList.toggle('disabled', !available);
    if (!available) {
      if (mic) mic.title = t('voice.unavailable');
      if (mode) mode.title = t('voice.chat_unavailable');
    } else {
      if (mic) mic.title = t('chat.voice_input');
      if (mode) mode.title = t('voice.title');
    }
    byId('voice-unavailable-notice')?.classList.toggle('hidden', available);
  } catch (error) {
    console.error('[Voice] Voice status failed:', error);
  }
}

function restoreStoredSettings() {
  const stored = localStorage.getItem(AUTOPLAY_KEY);
  if (stored !== null) voice.ttsAutoPlay = stored === '1';
  const toggle = byId('tts-autoplay-toggle');
  if (toggle) toggle.checked = voice.ttsAutoPlay;
  const chosen = localStorage.getItem(VOICE_KEY);
  const select = byId('tts-voice-select');
  if (select && chosen) select.value = chosen;
}

function wireSettings() {
  byId('tts-autoplay-toggle')?.addEventListener('change', (event) => {
    voice.ttsAutoPlay = event.target.checked;
    localStorage.setItem(AUTOPLAY_KEY, voice.ttsAutoPlay ? '1' : '0');
  });
  byId('tts-voice-select')?.addEventListener('change', async (event) => {
    const chosen = event.target.value;
    if (!voice.client) return;
    try {
      await voice.client.request('voice.set-voice', { voice: chosen }, VOICE_TIMEOUT_MS);
      localStorage.setItem(VOICE_KEY, chosen);
    } catch (error) {
      console.error('[Voice] Set voice failed:', error);
    }
  });
}

// ---- voice conversation

const OVERLAY_STATES = {
  idle: ['voice.click_start', 'mic'], recording: ['voice.listening', 'stop'], processing: ['voice.recognizing', 'mic'],
  answering: ['voice.thinking', 'mic'], speaking: ['voice.replying', 'mic'],
};

const overlayState = () => byId('voice-overlay')?.dataset.state ?? 'idle';

export function setVoiceModeState(state) {
  const overlay = byId('voice-overlay');
  if (!overlay) return;
  overlay.dataset.state = state;
  const [textKey, glyph] = OVERLAY_STATES[state] ?? OVERLAY_STATES.idle;
  byId('voice-status-text').textContent = t(textKey);
  byId('voice-btn-mic').hidden = glyph !== 'mic';
  byId('voice-btn-stop').hidden = glyph !== 'stop';
  if (state === 'processing') ambientSound.start();
  else if (state === 'answering') { if (!ambientSound.getIsPlaying()) ambientSound.start(); }
  else ambientSound.stop();
  if (state === 'answering') bargeInDetector.start();
  else if (state === 'speaking') { if (!bargeInDetector.isActive()) bargeInDetector.start(); }
  else bargeInDetector.stop();
}

const setTranscript = (text) => { const node = byId('voice-transcript'); if (node) node.textContent = text; };
const later = (ms, step) => setTimeout(() => { if (voice.voiceModeActive) step(); }, ms);

export async function startVoiceListening() {
  if (!voice.voiceModeActive) return;
  setVoiceModeState('recording');
  setTranscript('');
  try {
    await voiceRecorder.start({ vad: true, vadSilenceMs: 1500, vadThreshold: 12, minDurationMs: 800 });
  } catch (error) {
    console.error('[Voice] Listening failed:', error);
    if (voice.voiceModeActive) setVoiceModeState('idle');
  }
}

async function waitUntil(done) {
  await sleep(300);
  while (!done()) await sleep(200);
}

export async function finishVoiceTurn() {
  if (!voice.voiceModeActive) return;
  setVoiceModeState('processing');
  try {
    const reply = await transcribe(await voiceRecorder.stop());
    if (!voice.voiceModeActive) return;
    const text = String(reply?.text ?? '').trim();
    if (reply?.error || !text) {
      setTranscript(reply?.error || t('voice.not_recognized'));
      setVoiceModeState('idle');
      later(1500, startVoiceListening);
      return;
    }
    setTranscript(text);
    setVoiceModeState('answering');
    const input = byId('message-input');
    input.value = text;
    input.dispatchEvent(new Event('input', { bubbles: true }));
    voice.composer?.submitComposer();
    const sessionBusy = () => voice.runtime?.isSessionBusy(voice.state?.currentSession) === true;
    await waitUntil(() => !voice.voiceModeActive || !sessionBusy());
    await waitUntil(() => !voice.voiceModeActive || !streamingSpeech.isActive());
    if (!voice.voiceModeActive) return;
    setVoiceModeState('idle');
    later(800, startVoiceListening);
  } catch (error) {
    console.error('[Voice] Voice turn failed:', error);
    if (voice.voiceModeActive) setVoiceModeState('idle');
  }
}

export function interruptVoiceReply() {
  if (!['answering', 'speaking'].includes(overlayState())) return;
  streamingSpeech.cancel();
  bargeInDetector.stop();
  ambientSound.stopImmediate();
  setVoiceModeState('idle');
  later(200, startVoiceListening);
}

export function enterVoiceMode() {
  if (!voice.voiceStatus?.stt?.available) return flashStatus('status.llm_unavailable', 'error', ERROR_MS);
  voice.voiceModeActive = true;
  byId('voice-overlay')?.classList.remove('hidden');
  setTranscript('');
  setVoiceModeState('idle');
  bargeInDetector.setCallback(() => { if (voice.voiceModeActive) interruptVoiceReply(); });
  later(300, startVoiceListening);
}

export function exitVoiceMode() {
  voice.voiceModeActive = false;
  bargeInDetector.setCallback(null);
  bargeInDetector.stop();
  voiceRecorder.cancel();
  streamingSpeech.cancel();
  ambientSound.stopImmediate();
  byId('voice-overlay')?.classList.add('hidden');
  setVoiceModeState('idle');
  setTranscript('');
}

function onMainButton() {
  const state = overlayState();
  if (state === 'idle') startVoiceListening();
  else if (state === 'recording') finishVoiceTurn();
  else if (state === 'answering' || state === 'speaking') interruptVoiceReply();
}

export const overlayMarkup = () => `
  <button type="button" id="voice-overlay-close" class="voice-overlay-close" data-i18n-title="common.close">✕</button>
  <div class="voice-overlay-title" data-i18n="voice.title"></div>
  <div class="voice-visual-area">
    <div class="voice-ripple"><span class="voice-ring"></span><span class="voice-ring"></span><span class="voice-ring"></span><span class="voice-core"></span></div>
    <div id="voice-status-text" class="voice-status-text"></div>
    <div id="voice-transcript" class="voice-transcript"></div>
    <button type="button" id="voice-main-btn" class="voice-main-btn">
      <span id="voice-btn-mic">🎤</span><span id="voice-btn-stop" hidden>■</span>
    </button>
  </div>`;

function wireOverlay() {
  const overlay = byId('voice-overlay');
  if (!overlay) return;
  overlay.innerHTML = overlayMarkup();
  byId('voice-overlay-close').addEventListener('click', () => exitVoiceMode());
  byId('voice-main-btn').addEventListener('click', (event) => { event.stopPropagation(); onMainButton(); });
  overlay.querySelector('.voice-visual-area').addEventListener('click', () => interruptVoiceReply());
  document.addEventListener('keydown', (event) => {
    if (!voice.voiceModeActive) return;
    if (event.key === 'Escape') exitVoiceMode();
    else if (event.key === ' ' && event.target?.tagName !== 'TEXTAREA') {
      event.preventDefault();
      interruptVoiceReply();
    }
  });
}

// Module start: the overlay, the settings controls and the buttons exist before a gateway.
export function mountVoiceControls() {
  wireOverlay();
  restoreStoredSettings();
  wireSettings();
  streamingSpeech.setStateCallback(onStreamReport);
  audioPlayer.setStateCallback((state, messageId) => setTtsButtonState(messageId, state));
  voiceRecorder.setStateCallback(showRecorderState);
  voiceRecorder.setAutoStopCallback(() => (voice.voiceModeActive ? finishVoiceTurn() : finishDictation()));
  byId('mic-btn')?.addEventListener('click', onMicClick);
  byId('voice-mode-btn')?.addEventListener('click', (event) => {
    if (event.currentTarget.classList.contains('disabled')) return flashStatus('status.service_unavailable', 'error', ERROR_MS);
    enterVoiceMode();
  });
  byId('messages')?.addEventListener('click', onReadAloudClick);
}

// Start-up once the gateway is reached: the synthesizer, the message list's streaming hook,
// the composer's cancel hook, and the voice status a second later.
export function startVoice(client, { conversation, composer, runtime, state }) {
  voice.client = client;
  voice.composer = composer;
  voice.runtime = runtime;
  voice.state = state;
  installSynthesizer(client);
  if (conversation?.messageList) conversation.messageList.speech = streamObserver;
  if (composer?.deps) composer.deps.cancelSpeech = () => streamingSpeech.cancel();
  setTimeout(() => checkVoiceStatus(), 1000);
}
