// Agent and project icons: ids "tabler:<name>" drawn from the shipped SVGs as a mask, so
// they take the colour of the surrounding text. Older records may hold emoji, data URLs or text.

import { escapeHtml } from '../util/format.js';

export const defaultAgentIcon = 'tabler:robot';

const pickerIcons = [
  ['robot', 'agent.icon_option_assistant'],
  ['message-chatbot', 'agent.icon_option_chat'],
  ['brain', 'agent.icon_option_analysis'],
  ['bulb', 'agent.icon_option_ideas'],
  ['palette', 'agent.icon_option_design'],
  ['tool', 'agent.icon_option_tools'],
  ['code', 'agent.icon_option_code'],
  ['chart-bar', 'agent.icon_option_data'],
  ['pencil', 'agent.icon_option_writing'],
  ['search', 'agent.icon_option_research'],
  ['rocket', 'agent.icon_option_launch'],
  ['bolt', 'agent.icon_option_fast'],
  ['target-arrow', 'agent.icon_option_goals'],
  ['shield-check', 'agent.icon_option_security'],
  ['book-2', 'agent.icon_option_knowledge'],
  ['music', 'agent.icon_option_audio'],
  ['world', 'agent.icon_option_web'],
  ['users-group', 'agent.icon_option_collaboration'],
  ['terminal-2', 'agent.icon_option_terminal'],
  ['automation', 'agent.icon_option_automation'],
];

export const agentIconOptions = pickerIcons.map(([name, labelKey]) => ({ id: `tabler:${name}`, name, labelKey }));

const projectIconNames = ['folder', 'building-store', 'shopping-bag', 'briefcase'];
const drawableNames = new Set([...pickerIcons.map(([name]) => name), ...projectIconNames]);

const emojiIcons = {
  '🤖': 'robot', '💬': 'message-chatbot', '🧠': 'brain', '💡': 'bulb', '🎨': 'palette',
  '🔧': 'tool', '🛠': 'tool', '🛠️': 'tool', '💻': 'code', '📊': 'chart-bar', '📝': 'pencil',
  '🔍': 'search', '🚀': 'rocket', '⚡': 'bolt', '🎯': 'target-arrow', '🛡': 'shield-check',
  '🛡️': 'shield-check', '📚': 'book-2', '🎵': 'music', '🌐': 'world', '🤝': 'users-group',
  '👨‍💻': 'terminal-2', '🧑‍💻': 'terminal-2', '👨💻': 'terminal-2', '🧑💻': 'terminal-2',
  '🦾': 'automation', '📁': 'folder', '🏪': 'building-store', '🛍': 'shopping-bag',
  '🛍️': 'shopping-bag', '💼': 'briefcase',
};

export function normalizeAgentIcon(icon) {
  const value = typeof icon === 'string' ? icon.trim() : '';
  if (!value) return defaultAgentIcon;
  const name = emojiIcons[value];
  return name ? `tabler:${name}` : value;
}

// Only a number or a numeric text is a size: null, blanks and the like mean the default.
function iconSize(size) {
  const value = typeof size === 'number' || (typeof size === 'string' && size.trim()) ? Number(size) : NaN;
  if (!Number.isFinite(value)) return 24;
  return Math.min(128, Math.max(8, Math.round(value)));
}

const imageDataUrl = /^data:image\/[a-z0-9.+-]+;base64,[a-z0-9+/=\s]+$/i;

export function renderAgentIcon(icon, size = 24) {
  const value = normalizeAgentIcon(icon);
  const px = iconSize(size);
  const name = value.startsWith('tabler:') ? value.slice('tabler:'.length) : '';
  if (drawableNames.has(name)) {
    const url = `/agent-icons/tabler/${name}.svg`;
    return `<span class="agent-vector-icon" aria-hidden="true" style="--agent-icon-size: ${px}px; --agent-icon-mask: url('${url}')"></span>`;
  }
  if (imageDataUrl.test(value)) {
    return `<img src="${escapeHtml(value)}" alt="" width="${px}" height="${px}" style="width: ${px}px; height: ${px}px; border-radius: 50%; object-fit: cover">`;
  }
  return escapeHtml(value);
}
