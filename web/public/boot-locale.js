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
  // The loading text is set as soon as the parser has made it, before the first
  // frame shows it: waiting for the parsed document would wait for the module bundle.
  var done = false;
  function localise() {
    var text = done ? null : document.querySelector('[data-i18n="app.loading"]');
    if (!text) return;
    text.textContent = '智能体正在初始化…';
    done = true;
    if (observer) observer.disconnect();
  }
  var observer = typeof MutationObserver === 'function' ? new MutationObserver(localise) : null;
  if (observer) observer.observe(document.documentElement, { childList: true, subtree: true });
  document.addEventListener('DOMContentLoaded', localise);
})();
