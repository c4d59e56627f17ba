// QR codes drawn in the page with the qrcode library, loaded on first use; nothing is sent
// to an outside image service.

import { applyTranslations, t } from '../i18n/index.js';
import { countdownText, DEFAULT_QR_SECONDS } from './model.js';

let library = null;
const loadLibrary = () => {
  library ??= import('qrcode').then((module) => module.default ?? module);
  return library;
};

export const BIND_QR_OPTIONS = { width: 160, margin: 1, color: { dark: '#1e1b4b', light: '#ffffff' } };
export const LOGIN_QR_OPTIONS = { width: 256, margin: 1, color: { dark: '#000000', light: '#ffffff' } };

export async function drawQrCode(canvas, text, options = BIND_QR_OPTIONS) {
  const QRCode = await loadLibrary();
  await QRCode.toCanvas(canvas, String(text), options);
}

export async function qrCodeDataUrl(text, options = LOGIN_QR_OPTIONS) {
  const QRCode = await loadLibrary();
  return QRCode.toDataURL(String(text), options);
}

const byId = (id) => document.getElementById(id);

const POPUP_MARKUP = `<button type="button" id="qr-bind-topbar-btn" class="title-bar-btn" data-i18n-title="bind.generate_btn">
  <svg viewBox="0 0 24 24" width="16" height="16"><rect x="3" y="3" width="7" height="7"/><rect x="14" y="3" width="7" height="7"/><rect x="3" y="14" width="7" height="7"/><path d="M14 14h3v3h-3zM18 18h3v3h-3z"/></svg>
</button>
<div id="qr-bind-popup" class="qr-bind-popup hidden">
  <button type="button" id="qr-bind-popup-close" class="qr-bind-popup-close">×</button>
  <div id="qr-bind-popup-initial">
    <p class="qr-bind-popup-desc"></p>
    <button type="button" id="qr-bind-popup-generate" class="btn btn-primary"></button>
  </div>
  <div id="qr-bind-popup-display" class="hidden">
    <canvas id="qr-bind-popup-canvas" width="160" height="160"></canvas>
    <div id="qr-bind-popup-timer" class="qr-bind-popup-timer"></div>
    <button type="button" id="qr-bind-popup-refresh" class="btn hidden" data-i18n="plugins.refresh"></button>
    <p id="qr-bind-popup-hint" class="qr-bind-popup-hint"></p>
  </div>
  <div id="qr-bind-popup-success" class="hidden"><p data-i18n="router.bind_success"></p></div>
</div>`;

// The title bar's app-binding popup: initial, display (with countdown) or success.
export class QrBindPopup {
  constructor(client, { now = () => Date.now(), setTimer = setInterval, clearTimer = clearInterval } = {}) {
    this.client = client;
    this.connected = false;
    this.countdown = null;
    this.timers = { setTimer, clearTimer, now };
  }

  mount() {
    const wrap = byId('qr-bind-topbar-wrap');
    if (!wrap) return;
    wrap.innerHTML = POPUP_MARKUP;
    applyTranslations(wrap);
    wrap.classList.add('ready');
    byId('qr-bind-topbar-btn').addEventListener('click', () => byId('qr-bind-popup').classList.toggle('hidden'));
    byId('qr-bind-popup-close').addEventListener('click', () => this.hide());
    document.addEventListener('click', (event) => {
      if (!wrap.contains(event.target)) this.hide();
    });
    byId('qr-bind-popup-generate').addEventListener('click', () => this.generate());
    byId('qr-bind-popup-refresh').addEventListener('click', () => {
      if (this.connected) this.client.routerQRBind().catch(() => {});
    });
    this.setGenerate(true);
    this.showInitial();
    document.addEventListener('locale-changed', () => {
      if (!byId('qr-bind-popup-initial').classList.contains('hidden')) this.showInitial();
    });
  }

  hide() {
    byId('qr-bind-popup')?.classList.add('hidden');
  }

  block(name) {
    for (const id of ['initial', 'display', 'success']) byId(`qr-bind-popup-${id}`)?.classList.toggle('hidden', id !== name);
  }

  showInitial() {
    this.block('initial');
    const desc = document.querySelector('#qr-bind-popup-initial .qr-bind-popup-desc');
    if (desc) desc.textContent = t(this.connected ? 'cloud.gen_qr_desc' : 'cloud.router_not_configured_desc');
    this.setGenerate(this.connected, this.connected ? 'cloud.gen_qr_btn' : 'cloud.router_not_configured_btn');
  }

  setGenerate(enabled, key = 'cloud.gen_qr_btn') {
    const button = byId('qr-bind-popup-generate');
    if (!button) return;
    button.disabled = !enabled;
    button.textContent = t(key);
  }

  onStatus({ connected, bound } = {}) {
    this.connected = connected === true;
    if (this.connected && bound === true) this.block('success');
    else this.showInitial();
  }

  async generate() {
    if (!this.connected) return;
    this.setGenerate(false, 'cloud.generating_qr');
    try {
      await this.client.routerQRBind();
    } catch {
      this.setGenerate(true);
    }
  }

  async onCode(payload = {}) {
    const hint = byId('qr-bind-popup-hint');
    if (payload.status === 'error') {
      this.setGenerate(true);
      if (hint) hint.textContent = payload.message || t('cloud.gen_qr_failed');
      return;
    }
    try {
      await drawQrCode(byId('qr-bind-popup-canvas'), payload.qr_data ?? '');
    } catch (error) {
      console.error('[Router] Drawing the binding QR code failed:', error);
      return;
    }
    this.block('display');
    byId('qr-bind-popup-refresh')?.classList.add('hidden');
    if (hint) hint.textContent = t('cloud.scan_hint');
    this.setGenerate(true);
    this.startCountdown(Number.isFinite(payload.expires_in) ? payload.expires_in : DEFAULT_QR_SECONDS);
  }

  startCountdown(seconds) {
    this.stopCountdown();
    let left = seconds;
    const timer = byId('qr-bind-popup-timer');
    const tick = () => {
      if (left <= 0) {
        this.stopCountdown();
        if (timer) timer.textContent = t('cloud.qr_expired');
        byId('qr-bind-popup-refresh')?.classList.remove('hidden');
        const hint = byId('qr-bind-popup-hint');
        if (hint) hint.textContent = t('cloud.qr_refresh_hint');
        return;
      }
      if (timer) timer.textContent = countdownText(left);
    };
    tick();
    this.countdown = this.timers.setTimer(() => {
      left -= 1;
      tick();
    }, 1000);
  }

  stopCountdown() {
    if (this.countdown !== null) this.timers.clearTimer(this.countdown);
    this.countdown = null;
  }

  onSuccess() {
    this.stopCountdown();
    this.block('success');
  }
}
