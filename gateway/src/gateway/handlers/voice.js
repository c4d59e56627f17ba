import { requireText } from "../errors.js";

// Voice: the stand-in has no speech engine; synthesis answers a short silent WAV.
const SAMPLE_RATE = 16000;

function silentWav(seconds) {
  const dataBytes = Math.round(SAMPLE_RATE * seconds) * 2;
  const wav = Buffer.alloc(44 + dataBytes);
  wav.write("RIFF", 0);
  wav.writeUInt32LE(36 + dataBytes, 4);
  wav.write("WAVEfmt ", 8);
  wav.writeUInt32LE(16, 16);
  wav.writeUInt16LE(1, 20);
  wav.writeUInt16LE(1, 22);
  wav.writeUInt32LE(SAMPLE_RATE, 24);
  wav.writeUInt32LE(SAMPLE_RATE * 2, 28);
  wav.writeUInt16LE(2, 32);
  wav.writeUInt16LE(16, 34);
  wav.write("data", 36);
  wav.writeUInt32LE(dataBytes, 40);
  return wav;
}

export const requests = {
  "voice.get-status": (payload, { store }) => ({
    stt: { available: false },
    tts: { available: true, autoPlay: store.data.voice.autoPlay, voice: store.data.voice.voice },
  }),
  "voice.transcribe": (payload) => {
    requireText(payload, "audioData");
    return { text: "", error: "The stand-in gateway has no speech recognition" };
  },
  "voice.synthesize": (payload) => {
    requireText(payload, "text");
    return { audio: silentWav(0.2).toString("base64"), format: "wav", error: null };
  },
  "voice.set-voice": (payload, { store }) => {
    store.data.voice.voice = requireText(payload, "voice");
    store.changed();
    return { success: true, voice: store.data.voice.voice };
  },
};
