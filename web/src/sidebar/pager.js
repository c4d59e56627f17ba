// Per entity, how many conversation rows are visible: 5 at first, 10 more per step.

const BASE = 5;
const STEP = 10;

export class SessionListPager {
  constructor() {
    this.limits = new Map();
  }

  limitOf(id) {
    return Math.max(BASE, this.limits.get(id) ?? BASE);
  }

  get(id, total) {
    const totalCount = Number.isFinite(total) ? Math.max(0, Math.floor(total)) : 0;
    const limit = this.limitOf(id);
    const visibleCount = Math.min(totalCount, limit);
    const hiddenCount = totalCount - visibleCount;
    const expanded = limit > BASE;
    let action = null;
    if (totalCount > BASE && hiddenCount > 0) action = expanded ? 'more' : 'expand';
    return { totalCount, visibleCount, hiddenCount, expanded, hasMore: hiddenCount > 0, action };
  }

  expand(id, total) {
    this.limits.set(id, this.limitOf(id) + STEP);
    return this.get(id, total);
  }

  ensureVisible(id, index, total) {
    if (index >= BASE) {
      const needed = BASE + Math.ceil((index + 1 - BASE) / STEP) * STEP;
      if (this.limitOf(id) < needed) this.limits.set(id, needed);
    }
    return this.get(id, total);
  }

  prune(ids) {
    const keep = new Set(ids);
    for (const id of this.limits.keys()) if (!keep.has(id)) this.limits.delete(id);
  }
}
