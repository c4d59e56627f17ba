// Texts of the voice controls.
export default {
  'chat.voice_input': 'Voice input',
  'settings.tts_autoplay': 'Read replies aloud',
  'settings.tts_autoplay_desc': 'Speak each reply sentence by sentence while it arrives',
  'settings.tts_voice': 'Voice',
  'settings.tts_voice_desc': 'The voice that reads replies aloud',
};
