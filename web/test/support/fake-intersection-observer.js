// An IntersectionObserver stand-in that records its options and targets; a test calls
// `callback` with the entries it wants. Installed with vi.stubGlobal; `observers` lists
// every one made since.
export function fakeIntersectionObservers() {
  const observers = [];
  class FakeIntersectionObserver {
    constructor(callback, options) {
      Object.assign(this, { callback, options, targets: new Set() });
      observers.push(this);
    }

    observe(target) { this.targets.add(target); }

    unobserve(target) { this.targets.delete(target); }

    disconnect() { this.targets.clear(); }
  }
  return { observers, FakeIntersectionObserver };
}
