// The canvas window's view: a toolbar with the prompt, and a stage that pans (drag the
// background), zooms (wheel) and moves nodes (drag a node; a click selects it).

import { t } from '../i18n/index.js';
import { clampZoom } from './model.js';

const ZOOM_STEP = 1.1;

function element(tag, className, textContent) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (textContent !== undefined) node.textContent = textContent;
  return node;
}

function toolButton(className, key, onClick) {
  const button = element('button', `canvas-tool ${className}`, t(key));
  button.type = 'button';
  button.dataset.i18n = key;
  button.addEventListener('click', onClick);
  return button;
}

// actions: addHolder(), addText(), prompt(text), drop(files)
export class CanvasView {
  constructor(root, model, actions) {
    this.model = model;
    this.actions = actions;
    root.replaceChildren(this.buildToolbar(), this.buildStage());
    model.onChange(() => this.render());
    this.render();
  }

  buildToolbar() {
    const bar = element('div', 'canvas-toolbar');
    this.promptInput = element('input', 'canvas-prompt-input');
    this.promptInput.placeholder = t('canvas.prompt_placeholder');
    this.promptInput.dataset.i18nPlaceholder = 'canvas.prompt_placeholder';
    const send = () => {
      this.actions.prompt(this.promptInput.value);
      this.promptInput.value = '';
    };
    this.promptInput.addEventListener('keydown', (event) => { if (event.key === 'Enter') send(); });
    bar.append(
      toolButton('canvas-add-holder', 'canvas.btn_annotate', () => this.actions.addHolder()),
      toolButton('canvas-add-text', 'canvas.add_text', () => this.actions.addText()),
      this.promptInput,
      toolButton('canvas-prompt-btn', 'canvas.send_prompt', send),
    );
    return bar;
  }

  buildStage() {
    this.stage = element('div', 'canvas-stage');
    this.world = element('div', 'canvas-world');
    this.empty = element('div', 'canvas-empty');
    this.empty.dataset.i18nHtml = 'canvas.empty_sub';
    this.empty.innerHTML = t('canvas.empty_sub');
    this.stage.append(this.world, this.empty);
    this.stage.addEventListener('pointerdown', (event) => this.press(event));
    this.stage.addEventListener('wheel', (event) => this.zoom(event), { passive: false });
    this.stage.addEventListener('dragover', (event) => event.preventDefault());
    this.stage.addEventListener('drop', (event) => {
      event.preventDefault();
      this.actions.drop([...(event.dataTransfer?.files ?? [])]);
    });
    return this.stage;
  }

  // Drags the node under the pointer, or the camera from the background.
  press(event) {
    const nodeElement = event.target.closest?.('[data-node-id]');
    const { camera } = this.model;
    const start = { x: event.clientX, y: event.clientY };
    let move;
    if (nodeElement) {
      const node = this.model.nodes.find((item) => item.id === nodeElement.dataset.nodeId);
      if (!node) return;
      this.model.select([node.id]);
      const origin = { x: node.x, y: node.y };
      move = (next) => this.model.move(node.id, origin.x + (next.clientX - start.x) / camera.zoom,
        origin.y + (next.clientY - start.y) / camera.zoom);
    } else {
      this.model.select([]);
      const origin = { ...camera };
      move = (next) => this.model.setCamera({ ...origin, x: origin.x + next.clientX - start.x, y: origin.y + next.clientY - start.y });
    }
    const stop = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', stop);
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', stop);
  }

  // Zooms about the pointer.
  zoom(event) {
    event.preventDefault();
    const { camera } = this.model;
    const zoom = clampZoom(camera.zoom * (event.deltaY < 0 ? ZOOM_STEP : 1 / ZOOM_STEP));
    const box = this.stage.getBoundingClientRect();
    const px = event.clientX - box.left;
    const py = event.clientY - box.top;
    const ratio = zoom / camera.zoom;
    this.model.setCamera({ x: px - (px - camera.x) * ratio, y: py - (py - camera.y) * ratio, zoom });
  }

  renderNode(node) {
    const item = element('div', `canvas-node canvas-node-${node.type}`);
    item.dataset.nodeId = node.id;
    item.classList.toggle('selected', this.model.selection.has(node.id));
    item.style.left = `${node.x}px`;
    item.style.top = `${node.y}px`;
    if (node.type === 'text') {
      item.textContent = node.text;
      return item;
    }
    item.style.width = `${node.width}px`;
    item.style.height = `${node.height}px`;
    if (node.type === 'holder') {
      item.append(element('span', 'canvas-holder-label', node.label));
      return item;
    }
    const image = element('img', 'canvas-image');
    image.src = node.src;
    image.alt = node.caption;
    image.draggable = false;
    item.append(image);
    if (node.caption) item.append(element('div', 'canvas-caption', node.caption));
    return item;
  }

  render() {
    const { camera, nodes } = this.model;
    this.world.style.transform = `translate(${camera.x}px, ${camera.y}px) scale(${camera.zoom})`;
    this.world.replaceChildren(...nodes.map((node) => this.renderNode(node)));
    this.empty.hidden = nodes.length > 0;
  }
}
