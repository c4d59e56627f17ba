// Long lists keep every row in the page but group them in blocks: a block out of view
// skips style, layout and paint, and the page checks one block for visibility instead of
// every row. Redrawing with the same rows leaves the page untouched.

export const BLOCK_ROWS = 64;

// Makes `parent`'s children exactly `nodes`, moving or removing only what differs;
// true when anything changed.
export function syncChildren(parent, nodes) {
  const wanted = new Set(nodes);
  let current = parent.firstChild;
  let changed = false;
  const removeCurrent = () => {
    const next = current.nextSibling;
    current.remove();
    current = next;
    changed = true;
  };
  for (const node of nodes) {
    while (current && current !== node && !wanted.has(current)) removeCurrent();
    if (current === node) {
      current = current.nextSibling;
    } else {
      parent.insertBefore(node, current);
      changed = true;
    }
  }
  while (current) removeCurrent();
  return changed;
}

// An empty block for `count` rows; the count is in its `--block-rows` property for its
// placeholder height.
export function rowBlock(className, count) {
  const block = document.createElement('div');
  block.className = className;
  block.setAttribute('role', 'presentation');
  block.style.setProperty('--block-rows', String(count));
  return block;
}

// The blocks holding `rows` in order, reusing `blocks` (the previous result) where it can.
export function fillRowBlocks(blocks, rows, className) {
  const filled = [];
  for (let start = 0; start < rows.length; start += BLOCK_ROWS) {
    const slice = rows.slice(start, start + BLOCK_ROWS);
    const block = blocks[filled.length] ?? rowBlock(className, slice.length);
    if (block.style.getPropertyValue('--block-rows') !== String(slice.length)) {
      block.style.setProperty('--block-rows', String(slice.length));
    }
    syncChildren(block, slice);
    filled.push(block);
  }
  return filled;
}
