import { beforeAll, describe, expect, it } from 'vitest';
import { loadHighlighter, renderMarkdown } from '../src/markdown/index.js';
import { StreamRenderer } from '../src/chat/stream-render.js';

// Markup without the parts long code is drawn in.
function withoutParts(root) {
  const copy = root.cloneNode(true);
  copy.querySelector('.stream-code-pending:empty')?.remove();
  for (const part of copy.querySelectorAll('.stream-tail, .code-part')) part.replaceWith(...part.childNodes);
  return copy.innerHTML;
}

// What a reader sees mid-stream: the settled blocks and the tail's content, without the tail's
// box or the parts an open fence is drawn in.
const streamedHtml = (body) => withoutParts(body);

// Lines after the last highlighted part are drawn as plain text until they are highlighted.
const pendingText = (body) => [...body.querySelectorAll('.stream-code-pending')].map((part) => part.textContent).join('');

// The highlighted parts of the open fence, as one piece of markup.
function settledCodeHtml(body) {
  const code = [...body.querySelectorAll('.stream-code-pending')].at(-1).parentElement.cloneNode(true);
  code.querySelector('.stream-code-pending').remove();
  return withoutParts(code);
}

function renderedCode(text) {
  const element = document.createElement('div');
  element.innerHTML = renderMarkdown(text);
  return element.querySelector('pre code');
}

function renderedHtml(text) {
  const element = document.createElement('div');
  element.innerHTML = renderMarkdown(text);
  return element.innerHTML;
}

// Draws paced by their cost come further apart as the answer grows: each adds a share of what
// is there, so one draw may take in a fence's close, the prose after it and the next fence.
const paced = (end) => end + Math.max(64, Math.floor(end / 3));

// Streams `text` in pieces of `step` characters (or to the ends `step(end)` gives); returns the
// body and the prefixes that ended a line. It yields now and then, so that a long case does not
// hold the test worker silent.
async function stream(text, step, onLineEnd = () => {}) {
  const body = document.createElement('div');
  const renderer = new StreamRenderer(body);
  const next = typeof step === 'function' ? step : (end) => end + step;
  let lineEnds = 0;
  for (let end = 0; end < text.length;) {
    end = Math.min(next(end), text.length);
    const prefix = text.slice(0, end);
    renderer.render(prefix);
    if (!prefix.endsWith('\n')) continue;
    onLineEnd(prefix, body);
    lineEnds += 1;
    if (lineEnds % 20 === 0) await new Promise((resolve) => setTimeout(resolve, 0));
  }
  return { body, renderer };
}

const codeLines = (count, name) => Array.from({ length: count }, (_, index) => `  const ${name}${index} = compute(${index}, "text ${index}");`).join('\n');

const fences = {
  'a fence that never closes': `Intro line\n\n\`\`\`js\nfunction run() {\n${codeLines(30, 'value')}\n}\n`,
  'a fence after a paragraph, a list and a table': `Para\n\`\`\`py\nx = 1\n\`\`\`\n- item\n\`\`\`sh\nls -la\n\`\`\`\n| a | b |\n|---|---|\n| 1 | 2 |\n\`\`\`\nplain\n\`\`\`\nafter\n`,
  'multi-line comments and strings across lines': `\`\`\`js\n${codeLines(12, 'a')}\nconst a = 1; /* opened\n${'still a comment\n'.repeat(8)}*/ const b = \`template\nline two\`;\n\n\n${codeLines(24, 'c')}\n\n\n\`\`\`\n\nDone.\n`,
  'a language change between fences': '```css\n.a { color: red; }\n```\n```python\ndef f():\n    return "<b>"\n```\n~~~\nplain ```\n~~~\n',
  'a longer fence holding a shorter one': '````md\n```js\nnot closed here\n```\n````\n```\nstill code\n```~\n~~~\n```\t\ntext with `inline ``` backticks` and ``a ` b``\n',
  'a fence in a list item': '- item\n\n  ```js\n  let x = 1;\n  ```\n\n- next\n',
  'carriage returns': '```js\r\nlet a = 1;\r\nlet b = 2;\r\n```\r\n\r\nend\r\n',
  'a long fence followed by prose': `\`\`\`py\n${codeLines(130, 'x')}\n\`\`\`\nThen a paragraph\nover two lines.\n\n- a list\n`,
  'a mermaid diagram': '```mermaid\ngraph TD\n  A-->B\n```\n\nAfter the diagram.\n',
};

// Mermaid containers carry a fresh id on every render.
const withoutDiagramIds = (html) => html.replace(/data-mermaid-id="[^"]*"/g, '');

describe('streamed code fence', () => {
  // The highlighter loads with the first code block; these cases stream once it is there.
  beforeAll(() => loadHighlighter());

  it.each(Object.entries(fences))('%s: equals a render of the text so far at every line end and at the finish', async (_, text) => {
    for (const step of [2, 7, paced]) {
      const { body, renderer } = await stream(text, step, (prefix, current) => {
        const rendered = document.createElement('div');
        rendered.innerHTML = renderMarkdown(prefix);
        expect(current.textContent, JSON.stringify(prefix)).toBe(rendered.textContent);
        if (!pendingText(current)) expect(withoutDiagramIds(streamedHtml(current)), JSON.stringify(prefix)).toBe(withoutDiagramIds(withoutParts(rendered)));
        else expect(withoutParts([...rendered.querySelectorAll('pre code, pre.mermaid-source')].at(-1)).startsWith(settledCodeHtml(current)), JSON.stringify(prefix)).toBe(true);
      });
      renderer.finish(text);
      expect(withoutDiagramIds(body.innerHTML)).toBe(withoutDiagramIds(renderedHtml(text)));
    }
  });

  // Answers long enough for their fences to be drawn in parts and kept through the finish.
  const longComment = Array.from({ length: 90 }, (_, index) => ` * note ${index} inside a comment that spans part ends`).join('\n');
  const finishes = {
    'a long fence ending in a blank line, then prose': `\`\`\`js\n${codeLines(140, 'v')}\n\n\`\`\`\nAfter.\n`,
    'a long fence with a comment across part ends': `\`\`\`js\n${codeLines(40, 'a')}\n/*\n${longComment}\n */\n${codeLines(80, 'b')}\n\`\`\`\n\nDone.`,
    'a long fence with carriage returns': `Intro\r\n\r\n\`\`\`py\r\n${codeLines(150, 'r').replace(/\n/g, '\r\n')}\r\n\`\`\`\r\n\r\nend\r\n`,
    'one long line cut mid-line, with a character of two code units at a cut': `\`\`\`\n${'x'.repeat(8191)}😀${'y'.repeat(12000)}\n\`\`\`\n\n- a list after\n`,
    'two long fences with prose and a table between': `\`\`\`sh\n${codeLines(120, 's')}\n\`\`\`\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n~~~python\n${codeLines(120, 'p')}\n~~~\n`,
    'a long fence left open at the finish': `Here:\n\n\`\`\`js\n${codeLines(150, 'o')}\n`,
  };

  it.each(Object.entries(finishes))('%s: the finished markup equals a render of the whole answer', async (_, text) => {
    for (const step of [13, 101, paced]) {
      const { body, renderer } = await stream(text, step);
      const drawn = [...body.querySelectorAll('pre code')].filter((code) => !code.closest('.stream-tail'));
      expect(drawn.length).toBeGreaterThan(0);
      renderer.finish(text);
      expect(withoutDiagramIds(body.innerHTML)).toBe(withoutDiagramIds(renderedHtml(text)));
      // The fences drawn while streaming, closed or not, are the finished ones.
      for (const code of drawn) expect(body.contains(code)).toBe(true);
    }
  });

  it('splits a fence mid-line and mid-backtick-run without showing a half fence as code', () => {
    const text = '```js\nconst a = 1;\nconst b = 2;\n```\n\nafter';
    const body = document.createElement('div');
    const renderer = new StreamRenderer(body);
    renderer.render('``');
    expect(body.querySelector('pre')).toBeNull();
    renderer.render('```js\nconst a = 1;\ncon');
    expect(body.querySelector('pre code').textContent).toBe('const a = 1;\ncon');
    renderer.render('```js\nconst a = 1;\nconst b = 2;\n``');
    expect(body.querySelector('pre code').textContent).toBe('const a = 1;\nconst b = 2;\n``');
    renderer.render(text);
    expect(body.querySelectorAll('pre code').length).toBe(1);
    expect(streamedHtml(body)).toBe(renderedHtml(text));
  });

  it('keeps the highlighted lines of an open fence and redraws only what follows them', () => {
    const text = `\`\`\`js\n${codeLines(60, 'value')}\n`;
    const body = document.createElement('div');
    const renderer = new StreamRenderer(body);
    let firstPart = null;
    for (let end = 10; end <= text.length; end += 10) {
      renderer.render(text.slice(0, end));
      firstPart ??= body.querySelector('.code-part:not(.stream-code-pending)');
      expect(pendingText(body).length).toBeLessThan(600);
    }
    const parts = body.querySelectorAll('.code-part:not(.stream-code-pending)');
    expect(parts.length).toBeGreaterThan(3);
    expect(parts[0]).toBe(firstPart);
    expect(firstPart.querySelector('.hljs-keyword')).not.toBeNull();
    expect(body.querySelector('.stream-code-pending').children.length).toBe(0);
  });

  it('keeps a closed fence as drawn while prose follows and through the finish, as its finished markup', () => {
    const text = `\`\`\`js\n${codeLines(150, 'value')}\n\`\`\`\nThen a paragraph.\n\nAnd another one.`;
    const body = document.createElement('div');
    const renderer = new StreamRenderer(body);
    const closing = text.indexOf('```\nThen');
    renderer.render(text.slice(0, closing - 5));
    const code = body.querySelector('pre code');
    for (let end = closing; end <= text.length; end += 5) renderer.render(text.slice(0, end));
    expect(body.querySelector('pre code')).toBe(code);
    expect(code.textContent).toBe(renderedCode(text).textContent);
    expect(body.querySelector('.stream-tail').textContent).toContain('And another');
    renderer.finish(text);
    expect(body.querySelector('pre code')).toBe(code);
    expect(body.innerHTML).toBe(renderedHtml(text));
  });

  it('bounds what is redrawn inside a comment that never ends', async () => {
    const lines = Array.from({ length: 200 }, (_, index) => `line ${index} of a long comment`);
    const text = `\`\`\`js\n/*\n${lines.join('\n')}\n`;
    const { body } = await stream(text, 100);
    const code = body.querySelector('pre code');
    expect(code.textContent).toBe(text.slice(6, -1));
    // Held-back lines are flushed in bounded parts rather than redrawn whole on every frame.
    expect(code.children.length).toBeGreaterThan(3);
  });

  it('keeps hostile content inside and after a fence inert', async () => {
    const hostile = '<img src=x onerror="window.__pwned=1"><script>window.__pwned=2</script>';
    const text = `\`\`\`html\n${hostile}\n</code></pre>${hostile}\n\`\`\`\n${hostile}\n\`\`\`"><svg onload=window.__pwned=3>\n${hostile}\n`;
    window.__pwned = undefined;
    const checks = [];
    const { body, renderer } = await stream(text, 5, (_, current) => checks.push(current.cloneNode(true)));
    renderer.finish(text);
    checks.push(body);
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(window.__pwned).toBeUndefined();
    for (const root of checks) {
      expect(root.querySelector('script, iframe, img[onerror], svg[onload]')).toBeNull();
      for (const node of root.querySelectorAll('*')) {
        for (const attribute of node.attributes) expect(attribute.name.startsWith('on')).toBe(false);
      }
    }
    expect(body.querySelector('pre code').textContent).toContain('<script>window.__pwned=2</script>');
  });
});
