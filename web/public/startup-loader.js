// Covers the window until the main module has started; the main module removes it.
(function () {
  function remove() {
    var loader = document.getElementById('startup-loader');
    if (loader) loader.remove();
  }
  window.__kestrineLoader = { remove: remove };
})();
