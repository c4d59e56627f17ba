// The voice controls of the appearance settings page.

const VOICES = [
  ['zh-CN-XiaoxiaoNeural', 'settings.voice_xiaoxiao'], ['zh-CN-YunxiNeural', 'settings.voice_yunxi'],
  ['zh-CN-YunjianNeural', 'settings.voice_yunjian'], ['zh-CN-XiaoyiNeural', 'settings.voice_xiaoyi'],
  ['en-US-JennyNeural', 'settings.voice_jenny'], ['en-US-GuyNeural', 'settings.voice_guy'],
];

export const voiceSettingsMarkup = () => `
  <div id="voice-unavailable-notice" class="settings-note voice-unavailable-notice hidden" data-i18n="settings.voice_unavailable"></div>
  <div class="settings-item">
    <div class="settings-item-text">
      <div class="settings-item-label" data-i18n="settings.tts_autoplay"></div>
      <div class="settings-item-desc" data-i18n="settings.tts_autoplay_desc"></div>
    </div>
    <div class="settings-item-control"><label class="toggle-switch"><input type="checkbox" id="tts-autoplay-toggle"><span class="toggle-slider"></span></label></div>
  </div>
  <div class="settings-item">
    <div class="settings-item-text">
      <div class="settings-item-label" data-i18n="settings.tts_voice"></div>
      <div class="settings-item-desc" data-i18n="settings.tts_voice_desc"></div>
    </div>
    <div class="settings-item-control">
      <select id="tts-voice-select">${VOICES.map(([id, key]) => `<option value="${id}" data-i18n="${key}"></option>`).join('')}</select>
    </div>
  </div>`;
