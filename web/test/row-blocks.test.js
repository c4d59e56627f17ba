// Keeping a parent's children in step with a list while moving only what differs.
import { describe, expect, it } from 'vitest';
import { BLOCK_ROWS, fillRowBlocks, syncChildren } from '../src/util/row-blocks.js';

const nodes = (names) => names.map((name) => {
  const node = document.createElement('i');
  node.textContent = name;
  return node;
});

describe('syncChildren', () => {
  it.each([
    ['the same children', 'abc', 'abc', false],
    ['a child replaced in the middle', 'abc', 'axc', true],
    ['children added at both ends', 'b', 'abc', true],
    ['children removed', 'abcd', 'bd', true],
    ['children reordered', 'abc', 'cab', true],
    ['everything removed', 'abc', '', true],
  ])('handles %s', (_name, before, after, changed) => {
    const pool = new Map(nodes([...'abcdx']).map((node) => [node.textContent, node]));
    const parent = document.createElement('div');
    parent.append(...[...before].map((name) => pool.get(name)));
    const kept = [...before].filter((name) => after.includes(name)).map((name) => pool.get(name));
    expect(syncChildren(parent, [...after].map((name) => pool.get(name)))).toBe(changed);
    expect(parent.textContent).toBe(after);
    // Children that stay are the same nodes, never copies.
    for (const node of kept) expect(node.parentNode).toBe(parent);
  });
});

describe('fillRowBlocks', () => {
  it('splits rows into blocks, reuses them and touches only the block whose rows changed', () => {
    const rows = nodes(Array.from({ length: BLOCK_ROWS * 2 + 1 }, (_, index) => `r${index}`));
    const blocks = fillRowBlocks([], rows, 'block');
    expect(blocks.map((block) => block.children.length)).toEqual([BLOCK_ROWS, BLOCK_ROWS, 1]);
    expect(blocks.map((block) => block.style.getPropertyValue('--block-rows'))).toEqual([`${BLOCK_ROWS}`, `${BLOCK_ROWS}`, '1']);

    const [replacement] = nodes(['new']);
    const changed = [...rows.slice(0, BLOCK_ROWS + 3), replacement, ...rows.slice(BLOCK_ROWS + 4, -1)];
    const firstRows = [...blocks[0].children];
    const again = fillRowBlocks(blocks, changed, 'block');
    expect(again).toEqual(blocks.slice(0, 2));
    expect([...again[0].children]).toEqual(firstRows);
    expect(again[1].children[3]).toBe(replacement);
  });
});
