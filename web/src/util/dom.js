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

// The elements inside `root` that match `selector`, leaving out whole every subtree whose top
// matches `skipped`: a highlighted code block holds tens of thousands of elements that a scan
// for links, images or diagrams has no need to visit.
export function elementsOutside(root, selector, skipped) {
  const found = [];
  const walker = root.ownerDocument.createTreeWalker(root, NodeFilter.SHOW_ELEMENT, {
    acceptNode: (node) => {
      if (node.matches(skipped)) return NodeFilter.FILTER_REJECT;
      return node.matches(selector) ? NodeFilter.FILTER_ACCEPT : NodeFilter.FILTER_SKIP;
    },
  });
  for (let node = walker.nextNode(); node; node = walker.nextNode()) found.push(node);
  return found;
}
