// The start-up animation's overlay: its waiting text and its one-time removal. The animation
// is the page skeleton's classic script, which publishes its handle and its first painted
// frame on the window; this module is the one place that reads them.

const FADE_DONE_MS = 600;
const DESTROY_MS = 650;

let hidden = false;

export function loaderPainted() {
  return window.__kestrineLoaderPainted === true;
}

export function setLoadingText(text) {
  const paragraph = document.getElementById('app-loading-text');
  if (!paragraph) return;
  // A later applyTranslations must not put the first text back.
  paragraph.removeAttribute('data-i18n');
  paragraph.textContent = text;
}

export function hideLoader() {
  if (hidden) return;
  hidden = true;
  const loader = window.__kestrineLoader;
  try {
    loader?.finale();
  } catch {
    // the animation is decoration; the interface appears without its burst
  }
  const overlay = document.getElementById('app-loading-overlay');
  overlay?.classList.add('fade-out');
  setTimeout(() => overlay?.classList.add('hidden'), FADE_DONE_MS);
  setTimeout(() => {
    try {
      loader?.destroy();
    } catch {
      // nothing left to stop
    }
  }, DESTROY_MS);
  document.documentElement.classList.remove('app-booting');
}
