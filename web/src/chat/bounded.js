// Page-side memories that drop their oldest entry first once they hold their limit.

export class BoundedSet {
  constructor(limit) {
    this.limit = limit;
    this.values = new Set();
  }

  add(value) {
    this.values.delete(value);
    this.values.add(value);
    while (this.values.size > this.limit) this.values.delete(this.values.values().next().value);
    return this;
  }

  has(value) {
    return this.values.has(value);
  }

  delete(value) {
    return this.values.delete(value);
  }
}

export class BoundedMap {
  constructor(limit) {
    this.limit = limit;
    this.entries = new Map();
  }

  set(key, value) {
    this.entries.delete(key);
    this.entries.set(key, value);
    while (this.entries.size > this.limit) this.entries.delete(this.entries.keys().next().value);
    return this;
  }

  get(key) {
    return this.entries.get(key);
  }

  has(key) {
    return this.entries.has(key);
  }

  delete(key) {
    return this.entries.delete(key);
  }
}
