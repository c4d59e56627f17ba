import { describe, expect, it } from 'vitest';
import { CanvasModel, isImageDataUrl } from '../src/canvas/model.js';
import { answerCanvasCommand, canvasCommands } from '../src/canvas/gateway.js';

const PNG = 'data:image/png;base64,iVBORw0KGgo=';
const images = { '/img/a.png': PNG };
const loadImage = async (path) => images[path] ?? null;

describe('canvas commands', () => {
  it('insert only images read from a given path, and answer status, lists and selection', async () => {
    const model = new CanvasModel();
    const commands = canvasCommands(model, loadImage);
    const inserted = await answerCanvasCommand(commands, { command: 'insert_image', params: { path: '/img/a.png', caption: 'A' } });
    expect(inserted).toEqual({ ok: true, id: 'image-1' });
    expect(await answerCanvasCommand(commands, { command: 'insert_image', params: { path: '/etc/passwd' } }))
      .toEqual({ error: '不是可读取的图片：/etc/passwd' });
    await answerCanvasCommand(commands, { command: 'add_holder', params: { x: 10, y: 20, label: 'hero' } });
    await answerCanvasCommand(commands, { command: 'add_text', params: { text: 'Title' } });
    expect(await answerCanvasCommand(commands, { command: 'status' })).toEqual({ open: true, nodeCount: 3 });
    const { images: listed } = await answerCanvasCommand(commands, { command: 'list_images' });
    expect(listed).toEqual([expect.objectContaining({ id: 'image-1', path: '/img/a.png', caption: 'A' })]);
    expect(listed[0]).not.toHaveProperty('src');
    model.select(['holder-2']);
    expect((await answerCanvasCommand(commands, { command: 'get_selection' })).nodes.map((node) => node.label)).toEqual(['hero']);
    for (const command of ['explode', 'toString', undefined]) {
      expect(await answerCanvasCommand(commands, { command })).toEqual({ error: `未知画布命令：${command}` });
    }
  });

  it('restore a snapshot by path, dropping images that cannot be read or nodes of unknown kinds', async () => {
    const model = new CanvasModel();
    await model.restore({
      camera: { x: 5, y: 6, zoom: 99 },
      nodes: [
        { id: 'image-7', type: 'image', path: '/img/a.png', x: 1, y: 2, width: 10, height: 10, src: 'javascript:alert(1)' },
        { id: 'image-8', type: 'image', path: '/img/gone.png', x: 1, y: 2 },
        { id: 'frame-9', type: 'iframe', src: 'https://example.test' },
        { id: 'text-3', type: 'text', text: 'kept', x: 0, y: 0 },
      ],
    }, loadImage);
    expect(model.nodes.map((node) => [node.id, node.src ?? null])).toEqual([['image-7', PNG], ['text-3', null]]);
    expect(model.camera).toEqual({ x: 5, y: 6, zoom: 8 });
    expect(model.addText({ text: 'next' }).id).toBe('text-8');
    expect(model.snapshot().nodes.every((node) => !('src' in node))).toBe(true);
    expect(() => model.addImage({ src: 'https://example.test/a.png' })).toThrow();
    expect([PNG, 'data:text/html;base64,PGI+', 'data:image/svg+xml,<svg onload=x>'].map(isImageDataUrl)).toEqual([true, false, false]);
  });
});
