// What the terminal benches share: the output they print, and the two page-side measurements,
// written as self-contained functions so that both Playwright and WebKit's inspector can run
// them in the page (as `(${fn})(args)`).

export const chunkBytes = 8192;
export const inFlightBytes = 4_000_000;

// Coloured numbered lines, whole lines only so that no escape sequence is cut at the end.
export function outputText(bytes) {
  const lines = [];
  let size = 0;
  for (let index = 0; size < bytes; index += 1) {
    const line = `\x1b[32m${String(index).padStart(8, '0')}\x1b[0m ${'output of a long running build step '.repeat(2)}\x1b[1mok\x1b[0m\n`;
    lines.push(line);
    size += line.length;
  }
  return lines.join('');
}

// Resolves with the milliseconds until the marker line is on screen, checked frame by frame.
export function paneFinished(selector) {
  const rows = document.querySelector(`${selector} .xterm-rows`);
  const start = performance.now();
  return new Promise((resolve) => {
    const check = () => {
      if ([...rows.children].some((row) => row.textContent.trim() === 'END-42')) resolve(performance.now() - start);
      else requestAnimationFrame(check);
    };
    requestAnimationFrame(check);
  });
}

// Feeds `bytes` to an emulator with the pane's options, laid over the pane at its size, in
// `size`-byte writes with at most `limit` bytes unparsed (the emulator drops input past 50 MB);
// resolves with the milliseconds until the last write is parsed and the next frame drawn.
export async function feedEmulator({ selector, bytes, size, limit, options }) {
  const { Terminal, FitAddon } = window.kestrineTerminalBench;
  const stage = document.querySelector(selector);
  const box = stage.getBoundingClientRect();
  const host = document.createElement('div');
  Object.assign(host.style, {
    position: 'fixed', left: `${box.left}px`, top: `${box.top}px`, width: `${box.width}px`, height: `${box.height}px`,
    padding: getComputedStyle(stage).padding, boxSizing: 'border-box', background: '#16181d', zIndex: 1000,
  });
  document.body.appendChild(host);
  const terminal = new Terminal(options);
  const fit = new FitAddon();
  terminal.loadAddon(fit);
  terminal.open(host);
  fit.fit();
  let pending = 0;
  let drained = null;
  const start = performance.now();
  for (let offset = 0; offset < bytes.length; offset += size) {
    const chunk = bytes.subarray(offset, offset + size);
    pending += chunk.length;
    terminal.write(chunk, () => {
      pending -= chunk.length;
      if (pending <= limit / 2) drained?.();
    });
    if (pending > limit) await new Promise((resolve) => { drained = resolve; });
  }
  await new Promise((resolve) => terminal.write(new Uint8Array(0), resolve));
  await new Promise((resolve) => requestAnimationFrame(resolve));
  const elapsed = performance.now() - start;
  terminal.dispose();
  host.remove();
  return elapsed;
}

export function ratioSummary(label, values) {
  const sorted = [...values].sort((a, b) => a - b);
  const median = sorted[Math.floor(sorted.length / 2)];
  return `${label}: min ${sorted[0].toFixed(2)} / median ${median.toFixed(2)} / max ${sorted.at(-1).toFixed(2)}`;
}
