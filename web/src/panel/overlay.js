// One page-wide count of the menus and popovers drawn over the side panel. Native views
// inside panes hide while it is above zero, since they would cover those menus.

let openCount = 0;
const listeners = new Set();

function announce(open) {
  for (const listener of [...listeners]) {
    try {
      listener(open);
    } catch (error) {
      console.error('[Overlay] Listener failed:', error);
    }
  }
}

export function acquirePanelOverlay() {
  openCount += 1;
  if (openCount === 1) announce(true);
}

export function releasePanelOverlay() {
  if (openCount === 0) return;
  openCount -= 1;
  if (openCount === 0) announce(false);
}

export function isPanelOverlayOpen() {
  return openCount > 0;
}

export function onPanelOverlayChange(listener) {
  listeners.add(listener);
  return () => listeners.delete(listener);
}
