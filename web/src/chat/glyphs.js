// 16-pixel category glyphs of the activity timeline (stroke icons in the current colour).

const svg = (body) => `<svg viewBox="0 0 16 16" width="16" height="16" fill="none" stroke="currentColor" stroke-width="1.4" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">${body}</svg>`;

export const categoryGlyphs = {
  model: svg('<circle cx="8" cy="8" r="2.5" fill="currentColor"/>'),
  commentary: svg('<path d="M3 3.5h10v7H7l-3 2.5v-2.5H3z"/>'),
  guidance: svg('<path d="M3 8h9M9 4.5 12.5 8 9 11.5"/>'),
  goal_update: svg('<path d="M12.5 8a4.5 4.5 0 1 1-1.3-3.2M12.5 3v2.5H10"/>'),
  cli: svg('<rect x="2" y="3" width="12" height="10" rx="1.5"/><path d="m5 7 2 1.5L5 10M8.5 10.5H11"/>'),
  tool: svg('<path d="M10.5 2.5a3 3 0 0 0-3.3 4L2.5 11.2 4.8 13.5l4.7-4.7a3 3 0 0 0 4-3.3l-1.8 1.8-1.9-.5-.5-1.9z"/>'),
  subagent: svg('<circle cx="8" cy="3.5" r="1.5"/><circle cx="4" cy="12.5" r="1.5"/><circle cx="12" cy="12.5" r="1.5"/><path d="M8 5v3M4 11V8h8v3"/>'),
  approval: svg('<path d="M8 2 3 4v4c0 3 2.2 5 5 6 2.8-1 5-3 5-6V4z"/><path d="M8 5.5v3.2M8 10.8v.1"/>'),
  checkpoint: svg('<circle cx="8" cy="8" r="5.5"/><path d="m5.8 8.2 1.5 1.5 3-3"/>'),
};

export const stateGlyph = svg('<circle cx="8" cy="8" r="5.5"/>');
export const chevronGlyph = svg('<path d="m5 6.5 3 3 3-3"/>');

// The item markers draw their glyph as a mask over the current colour: an inline SVG per item
// costs more to build than the rest of the item.
const maskUrl = (markup) => `url("data:image/svg+xml,${encodeURIComponent(markup.replaceAll('currentColor', 'black').replace('<svg ', '<svg xmlns="http://www.w3.org/2000/svg" '))}")`;

export function markerGlyphRules() {
  const rule = (selector, markup) => `${selector} > .agent-activity-item-marker { --activity-glyph: ${maskUrl(markup)}; }`;
  return [rule('.agent-activity-item', categoryGlyphs.tool),
    ...Object.entries(categoryGlyphs).map(([category, markup]) => rule(`.agent-activity-item.category-${category}`, markup))].join('\n');
}
