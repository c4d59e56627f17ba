// Rebuilding a list while keeping the children that did not change: each child built from markup
// remembers that markup, a rebuild takes the existing child for the same markup instead of a new
// node, and only the children that differ are added, moved or removed. Kept nodes keep their
// listeners and what was done to them after they were built (diagrams, linked paths, loaded images).

export class KeptNodes {
  constructor() {
    this.markupOf = new WeakMap();
  }

  remember(node, html) {
    this.markupOf.set(node, html);
    return node;
  }

  markup(node) {
    return this.markupOf.get(node);
  }

  // A lookup over the container's current children: (html) -> an unused child built from it, or null.
  spareChildren(container) {
    const spare = new Map();
    for (const child of container.children) {
      const html = this.markupOf.get(child);
      if (html === undefined) continue;
      if (!spare.has(html)) spare.set(html, []);
      spare.get(html).push(child);
    }
    return (html) => spare.get(html)?.shift() ?? null;
  }
}

// Makes the container's children exactly `nodes`, in order, touching only what differs.
export function placeChildren(container, nodes) {
  const wanted = new Set(nodes);
  for (const child of [...container.childNodes]) {
    if (!wanted.has(child)) child.remove();
  }
  let cursor = container.firstChild;
  for (const node of nodes) {
    if (node === cursor) cursor = cursor.nextSibling;
    else container.insertBefore(node, cursor);
  }
}
