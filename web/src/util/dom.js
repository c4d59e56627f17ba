// Small DOM builders shared by the main window's modules.

export function element(tag, className, attributes = {}) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  for (const [name, value] of Object.entries(attributes)) node.setAttribute(name, value);
  return node;
}

// An element whose content is the given text, set as text and never as markup.
export function textElement(tag, className, text) {
  const node = element(tag, className);
  if (text !== undefined) node.textContent = text;
  return node;
}

// Writes only when the text differs, sparing the page a needless change.
export function setText(node, text) {
  if (node.textContent !== text) node.textContent = text;
}
