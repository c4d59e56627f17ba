// What both stream benches (headless chromium and the GTK window) run in the page: the texts,
// and one streamed answer or one render of the finished answer on the real message list.

export const tokenLength = 4;

export function answerText(bytes) {
  const sections = [];
  let length = 0;
  for (let index = 0; length < bytes; index += 1) {
    const section = `## Part ${index}\n\nThis paragraph explains step ${index} with **bold**, \`inline code\` and a [link](https://example.com/${index}).\nA second line follows the first one.\n\n`
      + `\`\`\`js\nfunction step${index}(input) {\n  const values = input.map((value) => value * ${index});\n  return values.filter(Boolean);\n}\n\`\`\`\n\n`
      + `- item one of ${index}\n- item two of ${index}\n\n| a | b |\n|---|---|\n| ${index} | ${index * 2} |\n\n`;
    sections.push(section);
    length += section.length;
  }
  return sections.join('').slice(0, bytes);
}

// One long source file with the constructs a highlighter carries across lines.
export function fenceText(bytes) {
  const lines = ['Here is the whole module:', '', '```js'];
  let length = 0;
  for (let index = 0; length < bytes; index += 1) {
    const block = [
      `/* Step ${index}: a comment that runs`,
      '   over two lines. */',
      `export function step${index}(input, options = { scale: ${index}, label: "step ${index}" }) {`,
      `  const values = input.map((value) => value * options.scale + ${index % 7});`,
      '  // keep the truthy ones',
      `  const message = \`step \${options.label} kept \${values.length}`,
      '  values`;',
      '  return values.filter(Boolean).length > 0 ? message : null;',
      '}',
      '',
    ].join('\n');
    lines.push(block);
    length += block.length + 1;
  }
  // Prose after the fence, so that its closing is drawn while the answer still streams.
  lines.push('```', '', ...Array.from({ length: 6 }, (_, index) => `That is the module, part ${index} of the explanation: each step scales its input and keeps the values that are not zero.`));
  return lines.join('\n');
}

// Streams `text` in 4-character tokens at `rate` tokens/s through the real message list, or
// renders it once as a finished answer (`mode` "once"). Every render is timed with its forced
// style and layout. An animation-frame loop records the gaps between frames the page draws: the
// longest while streaming, and the longest from the finish until the page is still again.
export async function streamInPage({ mode, text, rate, size, limit }) {
  let longestTask = 0;
  const observer = typeof PerformanceObserver === 'function' && PerformanceObserver.supportedEntryTypes?.includes('longtask')
    ? new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) longestTask = Math.max(longestTask, entry.duration);
    }) : null;
  observer?.observe({ type: 'longtask', buffered: false });
  const { messages, container } = window.kestrineBench;
  messages.discardStreamingMessage();
  container.replaceChildren();
  await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 50)));
  let rendering = 0;
  let longestFrame = 0;
  let frames = 0;
  let finish = 0;
  let finishAt = null;
  let lastFrame = null;
  let streamGap = 0;
  let finishGap = 0;
  let watching = true;
  const onFrame = (now) => {
    if (lastFrame !== null) {
      const gap = now - lastFrame;
      if (finishAt === null) streamGap = Math.max(streamGap, gap);
      else finishGap = Math.max(finishGap, gap);
    }
    lastFrame = now;
    if (watching) requestAnimationFrame(onFrame);
  };
  requestAnimationFrame(onFrame);
  const timed = (work, finishing = false) => {
    const begin = performance.now();
    work();
    void container.offsetHeight;
    const spent = performance.now() - begin;
    rendering += spent;
    if (finishing) finish = spent;
    else {
      longestFrame = Math.max(longestFrame, spent);
      frames += 1;
    }
  };
  const start = performance.now();
  let ended = true;
  const finishNow = (work) => {
    // The frame gap at the finish is counted from the last frame before it.
    finishAt = performance.now();
    timed(work, true);
  };
  if (mode === 'once') {
    finishNow(() => messages.finishStreamingMessage(text));
  } else {
    const perTick = 8;
    const interval = (1000 / rate) * perTick;
    let sent = 0;
    await new Promise((resolve) => {
      const tick = () => {
        const due = Math.min(text.length, Math.floor((performance.now() - start) / interval + 1) * perTick * size);
        while (sent < due) {
          messages.appendStreamToken(text.slice(sent, sent + size));
          sent += size;
          const renderer = messages.stream.renderer;
          if (!renderer.timed) {
            const render = renderer.render.bind(renderer);
            renderer.render = (partial) => timed(() => render(partial));
            renderer.timed = true;
          }
        }
        if (sent >= text.length) return resolve();
        if (performance.now() - start > limit) {
          ended = false;
          return resolve();
        }
        setTimeout(tick, interval);
      };
      tick();
    });
    if (ended) {
      // The last tokens are drawn as they are in the page, before the completion arrives.
      await new Promise((resolve) => setTimeout(resolve, 120));
      finishNow(() => messages.finishStreamingMessage());
    }
  }
  // Still again: the finish and whatever it started (diagrams, local paths, the next frames).
  for (let frame = 0; frame < 20; frame += 1) await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  watching = false;
  observer?.disconnect();
  return { ended, longestTask, longestFrame, finish, rendering, frames, streamGap, finishGap, wall: performance.now() - start };
}

// One case: the streamed answer and the median of three renders of the finished answer (by
// rendering time), with `busy` added by the caller's clock when it has one.
export async function measureStream(page, mode, text, rate, clock) {
  const before = await clock?.read();
  const limit = (text.length / tokenLength / (rate ?? 1000)) * 2000 + 60000;
  const result = await page.evaluate(streamInPage, { mode, text, rate, size: tokenLength, limit });
  const busy = clock ? await clock.read() - before : null;
  return { ...result, busy };
}

export async function renderOnce(page, text, clock) {
  const runs = [];
  for (let index = 0; index < 3; index += 1) runs.push(await measureStream(page, 'once', text, undefined, clock));
  runs.sort((a, b) => a.rendering - b.rendering);
  return runs[1];
}

export const stats = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return `${sorted[0].toFixed(2)} / ${sorted[Math.floor(sorted.length / 2)].toFixed(2)} / ${sorted.at(-1).toFixed(2)}`;
};
