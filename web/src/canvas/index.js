// The design canvas window: its model, view and gateway client.

import { getCurrentWindow, invoke } from '../host/index.js';
import { GatewayClient } from '../gateway/index.js';
import { t } from '../i18n/index.js';
import { readLocalImage } from '../chat/local-paths.js';
import { CanvasModel, isImageDataUrl } from './model.js';
import { CanvasView } from './view.js';
import { connectCanvas } from './gateway.js';
import './canvas.css';
import { installTestHooks } from '../pages/test-hooks.js';

const RECONNECT_MS = 2000;

function readAsDataUrl(file) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result ?? ''));
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(file);
  });
}

async function connectWithRetries(client) {
  for (;;) {
    try {
      await client.connect();
      return;
    } catch (error) {
      console.warn('[Canvas] Gateway connection failed:', error?.message ?? error);
      await new Promise((resolve) => setTimeout(resolve, RECONNECT_MS));
    }
  }
}

function wireTitleBar(root) {
  root.getElementById('canvas-close')?.addEventListener('click', () => invoke('window_close').catch(() => {}));
  root.querySelector('.canvas-titlebar')?.addEventListener('mousedown', (event) => {
    if (event.button !== 0 || event.target.closest('button')) return;
    getCurrentWindow().startDragging().catch(() => {});
  });
}

export async function startCanvasPage(root = document) {
  wireTitleBar(root);
  const model = new CanvasModel();
  const status = root.getElementById('canvas-status');
  let link = null;
  // Only images: a drop or paste becomes an asset file first, whose path the node keeps.
  const addFiles = async (files) => {
    for (const file of files) {
      if (!String(file.type).startsWith('image/')) continue;
      try {
        const dataUrl = await readAsDataUrl(file);
        if (!isImageDataUrl(dataUrl) || !link) continue;
        const path = await link.saveAsset(file.name || 'image.png', dataUrl);
        model.addImage({ src: dataUrl, path, caption: file.name });
      } catch (error) {
        console.warn('[Canvas] Cannot add the image:', error);
        if (status) status.textContent = t('canvas.insert_failed');
      }
    }
  };
  new CanvasView(root.getElementById('canvas-root'), model, {
    addHolder: () => model.addHolder(),
    addText: () => model.addText({ text: t('canvas.text_placeholder') }),
    prompt: (text) => link?.prompt(text),
    drop: addFiles,
  });
  root.addEventListener('paste', (event) => {
    const files = [...(event.clipboardData?.files ?? [])];
    if (files.length > 0) addFiles(files);
  });
  const { url, token } = await invoke('get_gateway_config');
  const client = new GatewayClient(url, token);
  link = connectCanvas({ client, model, loadImage: (path) => readLocalImage(path) });
  await connectWithRetries(client);
  installTestHooks({ Canvas: { model } });
}
