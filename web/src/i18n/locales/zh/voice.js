// 语音控件的文字。
export default {
  'chat.voice_input': '语音输入',
  'settings.tts_autoplay': '自动朗读回复',
  'settings.tts_autoplay_desc': '回复生成时逐句朗读',
  'settings.tts_voice': '朗读音色',
  'settings.tts_voice_desc': '朗读回复所用的声音',
};
