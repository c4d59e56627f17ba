// The canvas window's conversation with the gateway: it announces itself and loads its
// stored snapshot on every connection, answers "canvas.command" pushes, stores its snapshot
// 800 ms after the last change, saves dropped images as assets and sends prompts.

const LOAD_TIMEOUT_MS = 8000;
const SAVE_ASSET_TIMEOUT_MS = 15_000;
const PERSIST_DELAY_MS = 800;

// loadImage(path) → the image's data URL, or null when the path is not a readable image.
export function canvasCommands(model, loadImage) {
  return {
    status: () => ({ open: true, nodeCount: model.nodes.length }),
    async insert_image({ path, caption } = {}) {
      const src = typeof path === 'string' && path ? await loadImage(path) : null;
      if (!src) throw new Error(`不是可读取的图片：${path}`);
      return { ok: true, id: model.addImage({ src, path, caption }).id };
    },
    add_holder: (params = {}) => ({ ok: true, id: model.addHolder(params).id }),
    add_text: (params = {}) => ({ ok: true, id: model.addText(params).id }),
    list_images: () => ({ images: model.images() }),
    get_selection: () => ({ nodes: model.selected() }),
  };
}

export async function answerCanvasCommand(commands, payload = {}) {
  const run = commands[payload.command];
  if (!Object.hasOwn(commands, payload.command ?? '') || !run) return { error: `未知画布命令：${payload.command}` };
  try {
    return await run(payload.params ?? {});
  } catch (error) {
    return { error: error?.message ?? String(error) };
  }
}

export function connectCanvas({ client, model, loadImage, timers = globalThis }) {
  const commands = canvasCommands(model, loadImage);
  const onConnected = () => {
    client.send({ type: 'canvas.register', payload: {} });
    client.request('canvas.load', {}, LOAD_TIMEOUT_MS)
      .then((reply) => (reply?.exists && reply.snapshot ? model.restore(reply.snapshot, loadImage) : null))
      .catch((error) => console.warn('[Canvas] Cannot load the stored canvas:', error));
  };
  client.onConnectionChange((state) => { if (state === 'connected') onConnected(); });
  client.addMessageHandler((frame) => {
    if (frame?.type !== 'canvas.command') return;
    answerCanvasCommand(commands, frame.payload).then((payload) => {
      try {
        client.send({ type: 'canvas.command.result', id: frame.id, payload });
      } catch (error) {
        console.warn('[Canvas] Cannot answer a canvas command:', error);
      }
    });
  });
  let persistTimer = null;
  model.onChange(({ persist }) => {
    if (!persist) return;
    timers.clearTimeout(persistTimer);
    persistTimer = timers.setTimeout(() => {
      if (client.isConnected()) client.send({ type: 'canvas.persist', payload: { snapshot: model.snapshot() } });
    }, PERSIST_DELAY_MS);
  });
  if (client.isConnected()) onConnected();
  return {
    saveAsset: async (name, dataUrl) => (await client.request('canvas.save_asset', { name, dataUrl }, SAVE_ASSET_TIMEOUT_MS))?.path ?? '',
    prompt: (text) => client.send({ type: 'canvas.prompt', payload: { text } }),
  };
}
