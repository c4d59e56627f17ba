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

// The engine pays for every element of a row, even in blocks out of view. Long lists can
// therefore build a block's rows light and make them whole when the block comes within two
// views of its scrolling root; the blocks in view are made whole at once, so what can be seen
// is always whole.
const NEAR_MARGIN = '200% 0px';

// The indices of the blocks that rows of about `rowHeight` pixels put in view at `scrollTop`:
// away from the top one block more on each side covers the difference. The root is never
// taller than the window.
export function blocksInView(scrollTop, rowHeight) {
  const blockHeight = BLOCK_ROWS * rowHeight;
  const slack = scrollTop > 0 ? 1 : 0;
  return {
    first: Math.floor(scrollTop / blockHeight) - slack,
    last: Math.floor((scrollTop + window.innerHeight) / blockHeight) + slack,
  };
}

// Calls `fill(block)` for the blocks in view now and for the others as they come near;
// `fill` leaves a whole block as it is. Without an observer every block is filled at once.
export class NearBlocks {
  constructor(root, fill) {
    this.fill = fill;
    this.observer = typeof IntersectionObserver === 'function'
      ? new IntersectionObserver((changes) => this.onNear(changes), { root, rootMargin: NEAR_MARGIN })
      : null;
  }

  watch(blocks, { first, last }) {
    this.observer?.disconnect();
    blocks.forEach((block, index) => {
      if (!this.observer || (index >= first && index <= last)) this.fill(block);
      else this.observer.observe(block);
    });
  }

  onNear(changes) {
    for (const { target, isIntersecting } of changes) {
      if (!isIntersecting) continue;
      this.observer.unobserve(target);
      this.fill(target);
    }
  }

  stop() {
    this.observer?.disconnect();
  }
}
