// QR codes drawn in the page: the binding popup draws the code on its canvas in the given
// colours and counts down; the WeChat login code is drawn from its address, and an image
// given as content is used only when it is an embedded image.
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { setLocale, t } from '../src/i18n/index.js';
import { QrBindPopup, drawQrCode } from '../src/router/qr.js';
import { WeixinPanel } from '../src/router/weixin.js';

beforeAll(() => setLocale('en'));

// jsdom has no 2D canvas: this one keeps the image the library puts.
function recordingCanvas() {
  const canvas = document.createElement('canvas');
  const context = {
    clearRect() {},
    createImageData: (width, height) => ({ width, height, data: new Uint8ClampedArray(width * height * 4) }),
    putImageData(image) { context.image = image; },
  };
  canvas.getContext = () => context;
  return { canvas, context };
}

const pixel = (image, x, y) => [...image.data.slice((y * image.width + x) * 4, (y * image.width + x) * 4 + 3)];

describe('drawing a binding QR code', () => {
  it('is 160 px wide with a margin of one module, dark #1e1b4b on white', async () => {
    const { canvas, context } = recordingCanvas();
    await drawQrCode(canvas, 'kestrine://bind/123');
    expect([context.image.width, canvas.width]).toEqual([160, 160]);
    const colours = new Set();
    for (let y = 0; y < 160; y += 2) for (let x = 0; x < 160; x += 2) colours.add(pixel(context.image, x, y).join(','));
    expect([...colours].sort()).toEqual(['255,255,255', '30,27,75']);
    expect(pixel(context.image, 0, 0)).toEqual([255, 255, 255]);
  });
});

describe('the binding popup', () => {
  let popup;
  let client;
  beforeEach(() => {
    vi.useFakeTimers();
    document.body.innerHTML = '<div id="qr-bind-topbar-wrap"></div>';
    client = { routerQRBind: vi.fn(async () => ({})) };
    popup = new QrBindPopup(client);
    popup.mount();
    const { canvas } = recordingCanvas();
    const shown = document.getElementById('qr-bind-popup-canvas');
    shown.getContext = canvas.getContext;
  });
  afterEach(() => vi.useRealTimers());

  const text = (id) => document.getElementById(id).textContent;
  const visible = (id) => !document.getElementById(id).classList.contains('hidden');

  it('offers generating only while the router is connected', () => {
    popup.onStatus({ connected: false });
    expect(document.getElementById('qr-bind-popup-generate').disabled).toBe(true);
    expect(text('qr-bind-popup-generate')).toBe(t('cloud.router_not_configured_btn'));
    popup.onStatus({ connected: true, bound: false });
    expect(document.getElementById('qr-bind-popup-generate').disabled).toBe(false);
    popup.onStatus({ connected: true, bound: true });
    expect(visible('qr-bind-popup-success')).toBe(true);
    expect(visible('qr-bind-popup-initial')).toBe(false);
  });

  it('counts 65 seconds down from 1:05 and then offers a refresh', async () => {
    popup.onStatus({ connected: true });
    await popup.onCode({ qr_data: 'kestrine://bind/1', expires_in: 65 });
    expect(visible('qr-bind-popup-display')).toBe(true);
    expect(text('qr-bind-popup-timer')).toBe('1:05');
    expect(visible('qr-bind-popup-refresh')).toBe(false);
    vi.advanceTimersByTime(64_000);
    expect(text('qr-bind-popup-timer')).toBe('0:01');
    vi.advanceTimersByTime(1000);
    expect(text('qr-bind-popup-timer')).toBe(t('cloud.qr_expired'));
    expect(text('qr-bind-popup-hint')).toBe(t('cloud.qr_refresh_hint'));
    expect(visible('qr-bind-popup-refresh')).toBe(true);
    document.getElementById('qr-bind-popup-refresh').click();
    expect(client.routerQRBind).toHaveBeenCalledTimes(1);
  });

  it('shows the error text of a failed code and leaves the initial block', async () => {
    popup.onStatus({ connected: true });
    await popup.onCode({ status: 'error' });
    expect(text('qr-bind-popup-hint')).toBe(t('cloud.gen_qr_failed'));
    expect(visible('qr-bind-popup-display')).toBe(false);
  });
});

describe('the WeChat login code', () => {
  beforeEach(() => {
    document.body.innerHTML = '<div id="weixin-qr-container" class="hidden"><img id="weixin-qr-img"><p id="weixin-qr-status"></p></div><button id="weixin-qr-login-btn"></button>';
  });

  it('is drawn in the page from its address; the address is sent nowhere', async () => {
    const fetchSpy = vi.spyOn(globalThis, 'fetch').mockRejectedValue(new Error('no network'));
    const panel = new WeixinPanel({});
    await panel.onQrCode({ qrImgContent: '', qrUrl: 'https://login.example/qr?ticket=secret' });
    const src = document.getElementById('weixin-qr-img').getAttribute('src');
    expect(src).toMatch(/^data:image\/png;base64,/);
    expect(src).not.toContain('ticket');
    expect(fetchSpy).not.toHaveBeenCalled();
    expect(document.getElementById('weixin-qr-login-btn').disabled).toBe(true);
    expect(document.getElementById('weixin-qr-status').textContent).toBe(t('cloud.wechat_scan_hint'));
    fetchSpy.mockRestore();
  });

  it('takes an image given as content only as an embedded image', async () => {
    const draw = vi.fn(async () => 'data:image/png;base64,DRAWN');
    const panel = new WeixinPanel({}, { drawLoginQr: draw });
    await panel.onQrCode({ qrImgContent: 'data:image/png;base64,GIVEN', qrUrl: 'u' });
    expect(document.getElementById('weixin-qr-img').getAttribute('src')).toBe('data:image/png;base64,GIVEN');
    await panel.onQrCode({ qrImgContent: 'https://tracker.example/qr.png', qrUrl: 'u' });
    expect(document.getElementById('weixin-qr-img').getAttribute('src')).toBe('data:image/png;base64,DRAWN');
    expect(draw).toHaveBeenCalledWith('u');
  });
});
