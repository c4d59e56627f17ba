// The design canvas's content: image, holder and text nodes on a plane, the camera that
// looks at it, and the snapshot that is stored through the gateway. An image node shows
// only a data URL that the canvas made itself from a path or a drop it was given.

const IMAGE_DATA_URL = /^data:image\/[a-z0-9.+-]+;base64,[a-z0-9+/=\s]+$/i;
const DEFAULT_IMAGE_WIDTH = 320;
const MIN_ZOOM = 0.1;
const MAX_ZOOM = 8;

export const isImageDataUrl = (text) => typeof text === 'string' && IMAGE_DATA_URL.test(text);

const finite = (value, fallback) => (Number.isFinite(Number(value)) ? Number(value) : fallback);
const text = (value) => (typeof value === 'string' ? value : '');

export const clampZoom = (zoom) => Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, finite(zoom, 1)));

export class CanvasModel {
  constructor() {
    this.nodes = [];
    this.camera = { x: 0, y: 0, zoom: 1 };
    this.selection = new Set();
    this.nextId = 1;
    this.listeners = new Set();
  }

  onChange(listener) {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  // persist: false for changes that are not the user's (a loaded snapshot).
  changed({ persist = true } = {}) {
    for (const listener of this.listeners) listener({ persist });
  }

  newId(type) {
    const id = `${type}-${this.nextId}`;
    this.nextId += 1;
    return id;
  }

  // Places a node where the camera looks when no place is given.
  origin() {
    return { x: -this.camera.x / this.camera.zoom + 40, y: -this.camera.y / this.camera.zoom + 40 };
  }

  add(node) {
    this.nodes.push(node);
    this.changed();
    return node;
  }

  addImage({ src, path = '', caption = '', x, y, width, height }) {
    if (!isImageDataUrl(src)) throw new Error('not an image');
    const at = this.origin();
    const w = finite(width, DEFAULT_IMAGE_WIDTH);
    return this.add({
      id: this.newId('image'), type: 'image', src, path: text(path), caption: text(caption),
      x: finite(x, at.x), y: finite(y, at.y), width: w, height: finite(height, w * 0.75),
    });
  }

  addHolder({ x, y, width, height, label = '' } = {}) {
    const at = this.origin();
    return this.add({
      id: this.newId('holder'), type: 'holder', label: text(label),
      x: finite(x, at.x), y: finite(y, at.y), width: finite(width, 320), height: finite(height, 240),
    });
  }

  addText({ x, y, text: body = '' } = {}) {
    const at = this.origin();
    return this.add({ id: this.newId('text'), type: 'text', text: text(body), x: finite(x, at.x), y: finite(y, at.y) });
  }

  move(id, x, y) {
    const node = this.nodes.find((item) => item.id === id);
    if (!node) return;
    node.x = x;
    node.y = y;
    this.changed();
  }

  select(ids) {
    this.selection = new Set(ids);
    this.changed({ persist: false });
  }

  setCamera(camera) {
    this.camera = { x: finite(camera.x, 0), y: finite(camera.y, 0), zoom: clampZoom(camera.zoom) };
    this.changed();
  }

  describe(node) {
    const { src, ...rest } = node;
    return rest;
  }

  images() {
    return this.nodes.filter((node) => node.type === 'image').map((node) => this.describe(node));
  }

  selected() {
    return this.nodes.filter((node) => this.selection.has(node.id)).map((node) => this.describe(node));
  }

  // Images are stored by path only: their pixels are read again from the path at load.
  snapshot() {
    return { version: 1, camera: { ...this.camera }, nodes: this.nodes.map((node) => this.describe(node)) };
  }

  // Replaces the content with a stored snapshot; `loadImage(path)` gives an image's data URL
  // or null (the node is then dropped).
  async restore(snapshot, loadImage) {
    const nodes = [];
    for (const node of Array.isArray(snapshot?.nodes) ? snapshot.nodes : []) {
      if (node?.type === 'image') {
        const src = typeof node.path === 'string' && node.path ? await loadImage(node.path).catch(() => null) : null;
        if (isImageDataUrl(src)) nodes.push({ ...node, src });
      } else if (node?.type === 'holder' || node?.type === 'text') {
        nodes.push({ ...node });
      }
    }
    this.nodes = nodes;
    this.nextId = nodes.reduce((next, node) => Math.max(next, Number(String(node.id).split('-').pop()) + 1 || next), 1);
    this.selection = new Set();
    const camera = snapshot?.camera ?? {};
    this.camera = { x: finite(camera.x, 0), y: finite(camera.y, 0), zoom: clampZoom(camera.zoom) };
    this.changed({ persist: false });
  }
}
