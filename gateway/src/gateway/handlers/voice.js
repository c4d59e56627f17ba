import { requireText } from "../errors.js";

// Voice: the stand-in has no speech engine. Recognition checks the WAV file it is sent and
// answers with what it found; synthesis answers silent MPEG audio.
const WAV_RATE = 16000;
const MP3_FRAME_BYTES = 417; // MPEG-1 Layer III, 128 kbit/s, 44.1 kHz, no padding
const MP3_FRAMES = 12; // about 0.3 s

// Frames whose side information is all zero decode to silence.
function silentMp3() {
  const frame = Buffer.alloc(MP3_FRAME_BYTES);
  frame.set([0xff, 0xfb, 0x90, 0x64]);
  return Buffer.concat(Array.from({ length: MP3_FRAMES }, () => frame));
}

// The page must send 16 kHz mono 16-bit PCM WAV; anything else is refused.
function wavSeconds(bytes) {
  const text = (offset, length) => bytes.toString("latin1", offset, offset + length);
  if (bytes.length < 44 || text(0, 4) !== "RIFF" || text(8, 4) !== "WAVE" || text(12, 4) !== "fmt " || text(36, 4) !== "data") return null;
  if (bytes.readUInt16LE(20) !== 1 || bytes.readUInt16LE(22) !== 1 || bytes.readUInt32LE(24) !== WAV_RATE || bytes.readUInt16LE(34) !== 16) return null;
  if (bytes.readUInt32LE(4) !== bytes.length - 8 || bytes.readUInt32LE(40) !== bytes.length - 44) return null;
  return (bytes.length - 44) / (WAV_RATE * 2);
}

function loudness(bytes) {
  let peak = 0;
  for (let offset = 44; offset + 1 < bytes.length; offset += 2) peak = Math.max(peak, Math.abs(bytes.readInt16LE(offset)));
  return peak;
}

export const requests = {
  "voice.get-status": (payload, { store }) => ({
    stt: { available: true },
    tts: { available: true, autoPlay: store.data.voice.autoPlay, voice: store.data.voice.voice },
  }),
  "voice.transcribe": (payload) => {
    const bytes = Buffer.from(requireText(payload, "audioData"), "base64");
    const seconds = wavSeconds(bytes);
    if (seconds === null) return { error: "Not a 16 kHz mono 16-bit WAV file" };
    if (seconds === 0 || loudness(bytes) === 0) return { text: "" };
    return { text: `heard ${seconds.toFixed(1)} seconds` };
  },
  "voice.synthesize": (payload) => {
    requireText(payload, "text");
    return { audio: silentMp3().toString("base64"), format: "mp3" };
  },
  "voice.set-voice": (payload, { store }) => {
    const voice = requireText(payload, "voice");
    store.data.voice.voice = voice;
    store.changed();
    return { success: true, voice };
  },
};
