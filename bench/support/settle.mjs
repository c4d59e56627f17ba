// Page benches count what a person waits for: building the view, style and layout, and the
// next frame's rendering (a view whose rows skip rendering while out of view does part of
// its work only there). The idle wait for that frame is not counted, so a reference drawn
// in the same way gets the same treatment.

// Defines `window.benchSettle(element)` in the page: forces style and layout of `element`
// now, then resolves with the milliseconds of that and of the next frame's work (from its
// animation frame callback to the task after its rendering).
export function defineSettle() {
  window.benchSettle = (element) => {
    const start = performance.now();
    void element.getBoundingClientRect().height;
    void element.scrollHeight;
    const layout = performance.now() - start;
    return new Promise((resolve) => {
      requestAnimationFrame(() => {
        const frameStart = performance.now();
        setTimeout(() => resolve(layout + performance.now() - frameStart), 0);
      });
    });
  };
}

export async function installSettle(page) {
  await page.evaluate(defineSettle);
}
