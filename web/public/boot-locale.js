// Runs in the head before anything else: the document language and the loading text
// follow the stored choice (or the browser) from the first frame.
(function () {
  var stored = null;
  try {
    stored = localStorage.getItem('kestrine-locale');
  } catch (error) {
    stored = null;
  }
  var locale = stored === 'zh' || stored === 'en'
    ? stored
    : (String(navigator.language || '').toLowerCase().indexOf('zh') === 0 ? 'zh' : 'en');
  var root = document.getElementById('html-root');
  if (root) root.setAttribute('lang', locale === 'zh' ? 'zh-CN' : 'en');
  if (locale !== 'zh') return;
  document.addEventListener('DOMContentLoaded', function () {
    var text = document.querySelector('[data-i18n="app.loading"]');
    if (text) text.textContent = '智能体正在初始化…';
  });
})();
