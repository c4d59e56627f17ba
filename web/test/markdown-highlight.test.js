// highlight.js loads with the first code block: blocks rendered before it arrives show as
// escaped text and are highlighted in place once it has loaded.

import { describe, expect, it } from 'vitest';
import { loadHighlighter, renderMarkdown } from '../src/markdown/index.js';

function mount(html) {
  const root = document.createElement('div');
  root.innerHTML = html;
  document.body.appendChild(root);
  return root;
}

const hostile = '<img src=x onerror="window.__pwned=1">';

describe('code highlighting loaded on first use', () => {
  it('shows early blocks as escaped text, then highlights them in place; later blocks at once', async () => {
    const early = mount(renderMarkdown(`\`\`\`js\nconst a = "${hostile}";\n\`\`\`\n\n\`\`\`nosuchlang\nx < y\n\`\`\``));
    const [js, unknown] = early.querySelectorAll('pre.hljs code');
    expect(js.querySelector('span')).toBeNull();
    expect(js.textContent).toBe(`const a = "${hostile}";`);
    expect(early.querySelector('img')).toBeNull();

    await loadHighlighter();
    expect(js.className).toBe('language-js');
    expect(js.querySelector('.hljs-keyword').textContent).toBe('const');
    expect(js.textContent).toBe(`const a = "${hostile}";`);
    expect([unknown.className, unknown.textContent]).toEqual(['language-plaintext', 'x < y']);
    expect(early.querySelector('img, [data-highlight-pending]')).toBeNull();
    expect(window.__pwned).toBeUndefined();

    const late = mount(renderMarkdown('```python\ndef f(): pass\n```'));
    const code = late.querySelector('pre.hljs code');
    expect([code.className, code.querySelector('.hljs-keyword')?.textContent]).toEqual(['language-python', 'def']);
    expect(code.hasAttribute('data-highlight-pending')).toBe(false);
  });
});
