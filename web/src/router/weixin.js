// The WeChat settings page: connection, QR sign-in, message policy and allow-list.

import { t } from '../i18n/index.js';
import { parseAllowList, weixinAccountLabel, weixinImageSource } from './model.js';
import { qrCodeDataUrl } from './qr.js';

const HINT_MS = 3000;
const SUCCESS = 'var(--color-success, #52c41a)';
const DANGER = 'var(--color-danger, #f5222d)';
const WARNING = 'var(--color-warning, #faad14)';
const FINAL_QR_STATES = new Set(['confirmed', 'error', 'timeout']);
const byId = (id) => document.getElementById(id);

export class WeixinPanel {
  constructor(client, { drawLoginQr = qrCodeDataUrl } = {}) {
    this.client = client;
    this.drawLoginQr = drawLoginQr;
    this.hintTimer = null;
  }

  mount() {
    const client = this.client;
    client.onWeixinStatus((payload) => this.display(payload?.connected === true));
    client.onWeixinQRCode((payload) => this.onQrCode(payload ?? {}));
    client.onWeixinQRStatus((payload) => this.onQrStatus(payload ?? {}));
    client.onWeixinLoginSuccess((payload) => {
      this.display(true, payload?.accountId);
      byId('weixin-qr-container')?.classList.add('hidden');
      this.loginButton(true);
      this.hint(t('cloud.wechat_connected'), SUCCESS, HINT_MS);
    });
    byId('weixin-qr-login-btn')?.addEventListener('click', () => this.login());
    byId('weixin-disconnect-btn')?.addEventListener('click', async () => {
      try {
        await client.weixinDisconnect();
        this.display(false);
      } catch (error) {
        console.warn('[Weixin] Disconnecting failed:', error);
      }
    });
    byId('weixin-dm-policy')?.addEventListener('change', (event) => this.showAllowList(event.target.value));
    byId('weixin-save-btn')?.addEventListener('click', () => this.save());
    byId('weixin-test-btn')?.addEventListener('click', () => this.test());
    return this.loadConfig();
  }

  display(connected, accountId) {
    const dot = byId('weixin-status-dot');
    if (dot) {
      dot.className = `router-status-dot ${connected ? 'connected' : 'disconnected'}`;
      dot.title = connected ? 'Connected' : 'Not Connected';
    }
    byId('weixin-connected-info')?.classList.toggle('hidden', !connected);
    byId('weixin-login-section')?.classList.toggle('hidden', connected);
    const label = byId('weixin-account-label');
    if (label && accountId) label.textContent = weixinAccountLabel(accountId);
  }

  loginButton(enabled) {
    const button = byId('weixin-qr-login-btn');
    if (button) button.disabled = !enabled;
  }

  setQrStatus(text) {
    const status = byId('weixin-qr-status');
    if (status) status.textContent = text;
  }

  // The login code is drawn here from its address; the address goes to no outside service.
  async onQrCode(payload) {
    byId('weixin-qr-container')?.classList.remove('hidden');
    const image = byId('weixin-qr-img');
    this.setQrStatus(t('cloud.wechat_scan_hint'));
    this.loginButton(false);
    if (!image) return;
    const given = weixinImageSource(payload.qrImgContent);
    if (given) {
      image.src = given;
      return;
    }
    image.removeAttribute('src');
    if (!payload.qrUrl) return;
    try {
      image.src = await this.drawLoginQr(payload.qrUrl);
    } catch (error) {
      console.error('[Weixin] Drawing the login QR code failed:', error);
    }
  }

  onQrStatus({ status, message }) {
    const mark = status === 'confirmed' ? '🎉' : '';
    this.setQrStatus(`${mark} ${message ?? ''}`);
    if (FINAL_QR_STATES.has(status)) this.loginButton(true);
  }

  async login() {
    this.loginButton(false);
    this.setQrStatus(t('cloud.fetching_qr'));
    try {
      await this.client.weixinQRLogin();
    } catch (error) {
      this.setQrStatus(t('cloud.fetch_qr_failed', error?.message ?? ''));
      this.loginButton(true);
    }
  }

  showAllowList(policy) {
    byId('weixin-allowlist-section')?.classList.toggle('hidden', policy !== 'allowlist');
  }

  hint(text, colour, ms) {
    const hint = byId('weixin-save-hint');
    if (!hint) return;
    clearTimeout(this.hintTimer);
    hint.textContent = text;
    hint.style.color = colour;
    if (ms) this.hintTimer = setTimeout(() => { hint.textContent = ''; }, ms);
  }

  async save() {
    const dmPolicy = byId('weixin-dm-policy').value || 'open';
    const allowedUsers = parseAllowList(byId('weixin-allowed-users').value);
    try {
      const reply = await this.client.weixinConfigUpdate({ dmPolicy, allowedUsers });
      if (reply?.success) this.hint(t('cloud.save_ok'), SUCCESS, HINT_MS);
      else this.hint(`X ${reply?.message || t('cloud.save_failed_short')}`, DANGER, HINT_MS);
    } catch (error) {
      this.hint(`X ${error?.message ?? ''}`, DANGER);
    }
  }

  async test() {
    const button = byId('weixin-test-btn');
    button.disabled = true;
    button.textContent = t('cloud.testing_connection');
    try {
      const reply = await this.client.weixinTest();
      if (reply?.connected) this.hint('WeChat Connected', SUCCESS, HINT_MS);
      else this.hint(reply?.configured ? 'Configured but not connected' : 'Not Configured', WARNING, HINT_MS);
    } catch (error) {
      this.hint(`X ${error?.message ?? ''}`, DANGER);
    } finally {
      button.disabled = false;
      button.textContent = t('cloud.test_connection_btn');
    }
  }

  async loadConfig() {
    try {
      const config = await this.client.weixinConfigGet();
      this.display(config?.connected === true, config?.accountId);
      const select = byId('weixin-dm-policy');
      if (config?.dmPolicy && select) select.value = config.dmPolicy;
      this.showAllowList(config?.dmPolicy);
      const users = byId('weixin-allowed-users');
      if (users && Array.isArray(config?.allowedUsers)) users.value = config.allowedUsers.join('\n');
    } catch {
      // the page keeps its defaults
    }
  }
}
