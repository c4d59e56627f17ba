// Signing in to the cloud service: the sign-in dialog, the account block of the settings,
// the managed working mode's sign-in gate and the resend of a message an expired sign-in cut.

import { t } from '../i18n/index.js';
import { escapeHtml } from '../util/format.js';
import { workingMode, setWorkingMode } from '../settings/working-mode.js';
import { cloudState, USERNAME_STORAGE_KEY } from './state.js';

export const RETRY_DELAY_MS = 500;
const byId = (id) => document.getElementById(id);

const MODAL_MARKUP = () => `<div class="modal-content login-modal-content">
  <div class="modal-header"><h3 id="kestrine-login-modal-title">${escapeHtml(t('login.title'))}</h3><button type="button" id="kestrine-login-modal-close" class="modal-close" aria-label="×">×</button></div>
  <div class="login-modal-body">
    <input type="text" id="kestrine-modal-username" class="settings-input" autocomplete="username" data-i18n-placeholder="login.username_placeholder" placeholder="${escapeHtml(t('login.username_placeholder'))}">
    <div class="login-password-row">
      <input type="password" id="kestrine-modal-password" class="settings-input" autocomplete="current-password">
      <button type="button" id="kestrine-modal-pwd-toggle" class="login-pwd-toggle" aria-pressed="false">👁</button>
    </div>
    <div id="kestrine-modal-hint" class="settings-save-hint"></div>
    <button type="button" id="kestrine-modal-login-btn" class="btn btn-primary" data-i18n="login.btn">${escapeHtml(t('login.btn'))}</button>
  </div>
</div>`;

// deps: client, state (page state), composer (optional), selectSession(id), loadAgents(),
// showLocalList(), renderSidebar(), loadCloudAgents(), storage.
export class CloudAccount {
  constructor(deps) {
    this.deps = deps;
    this.client = deps.client ?? null;
    this.modal = byId('kestrine-login-modal');
    this.titleKey = 'login.title';
  }

  mount() {
    if (!this.modal) return;
    this.modal.innerHTML = MODAL_MARKUP();
    byId('kestrine-login-modal-close').addEventListener('click', () => this.closeDialog());
    byId('kestrine-modal-pwd-toggle').addEventListener('click', () => {
      const field = byId('kestrine-modal-password');
      const plain = field.type === 'password';
      field.type = plain ? 'text' : 'password';
      byId('kestrine-modal-pwd-toggle').setAttribute('aria-pressed', String(plain));
    });
    byId('kestrine-modal-password').addEventListener('keydown', (event) => {
      if (event.key === 'Enter') byId('kestrine-modal-login-btn').click();
    });
    byId('kestrine-modal-login-btn').addEventListener('click', () => this.signIn());
    byId('kestrine-settings-logout-btn')?.addEventListener('click', () => this.signOut());
    document.addEventListener('locale-changed', () => this.retitle());
  }

  retitle() {
    const title = byId('kestrine-login-modal-title');
    if (title) title.textContent = t(this.titleKey);
    const button = byId('kestrine-modal-login-btn');
    if (button) button.textContent = t('login.btn');
  }

  dialogShown() {
    return Boolean(this.modal) && !this.modal.classList.contains('hidden');
  }

  showDialog() {
    this.modal?.classList.remove('hidden');
  }

  showLoginPrompt() {
    this.titleKey = 'cloud.login_title';
    this.retitle();
    const user = byId('kestrine-modal-username');
    if (user) user.placeholder = t('login.username_placeholder');
    this.showDialog();
  }

  resetLoginModalTitle() {
    this.titleKey = 'login.title';
    this.retitle();
  }

  closeDialog() {
    this.modal?.classList.add('hidden');
    this.resetLoginModalTitle();
    if (!cloudState.managedLoginPending) return;
    cloudState.managedLoginPending = false;
    setWorkingMode(cloudState.managedLoginFallback || 'standalone');
  }

  setHint(text, failed = false) {
    const hint = byId('kestrine-modal-hint');
    if (!hint) return;
    hint.textContent = text;
    hint.className = failed ? 'settings-save-hint error' : 'settings-save-hint';
  }

  async signIn() {
    if (!this.client) return;
    const username = byId('kestrine-modal-username').value.trim();
    const password = byId('kestrine-modal-password').value;
    if (!username || !password) {
      this.setHint(t('login.enter_credentials'), true);
      return;
    }
    const button = byId('kestrine-modal-login-btn');
    button.disabled = true;
    this.setHint(t('login.saving'));
    try {
      const reply = await this.client.kestrineLogin(username, password);
      if (reply?.success === true) {
        this.modal.classList.add('hidden');
        byId('kestrine-modal-password').value = '';
        this.setHint('');
        this.onCloudLoggedIn(username);
      } else {
        this.setHint(reply?.message || t('login.failed_short'), true);
      }
    } catch (error) {
      // The error text only: the password never reaches a log line.
      this.setHint(t('login.failed', error?.message ?? ''), true);
    } finally {
      button.disabled = false;
    }
  }

  async signOut() {
    try {
      await this.client?.kestrineLogout();
    } catch {
      // signed out locally all the same
    }
    this.onCloudLoggedOut();
  }

  showAccount(username) {
    byId('agent-list-login-prompt')?.classList.toggle('hidden', cloudState.loggedIn);
    byId('kestrine-settings-not-logged')?.classList.toggle('hidden', cloudState.loggedIn);
    byId('kestrine-settings-logged')?.classList.toggle('hidden', !cloudState.loggedIn);
    const name = byId('kestrine-settings-username');
    if (name) name.textContent = cloudState.loggedIn ? username : '';
  }

  setLoggedIn(value) {
    cloudState.loggedIn = value;
    cloudState.loginChecked = true;
    this.deps.state.cloudLoggedIn = value;
    this.deps.composer?.()?.setComposerEnabled();
  }

  onCloudLoggedIn(username) {
    this.setLoggedIn(true);
    this.showAccount(username);
    try {
      this.deps.storage?.setItem(USERNAME_STORAGE_KEY, username);
    } catch {
      // the feedback window just does not prefill the name
    }
    this.deps.loadAgents?.();
    this.deps.loadCloudAgents?.();
    if (cloudState.managedLoginPending) {
      cloudState.managedLoginPending = false;
      this.modal?.classList.add('hidden');
      this.resetLoginModalTitle();
      setWorkingMode('managed');
    }
    this.resendPendingRetry();
  }

  onCloudLoggedOut() {
    this.setLoggedIn(false);
    this.showAccount('');
    this.deps.showLocalList?.();
    cloudState.agents = [];
    this.deps.renderSidebar?.();
  }

  async refreshCloudStatus() {
    if (!this.client) return;
    try {
      const reply = await this.client.kestrineStatus();
      if (reply?.loggedIn) {
        this.onCloudLoggedIn(reply.username || 'logged_in');
      } else {
        this.onCloudLoggedOut();
        this.requireManagedLogin();
      }
    } catch (error) {
      console.warn('[Cloud] Status check failed:', error);
    }
  }

  requireManagedLogin(previousMode, force = false) {
    if (workingMode() !== 'managed' || cloudState.loggedIn) return;
    if (!force && !cloudState.loginChecked) {
      this.scheduleManagedLoginCheck(previousMode);
      return;
    }
    this.promptManagedLogin(previousMode);
  }

  scheduleManagedLoginCheck(previousMode) {
    setTimeout(async () => {
      if (workingMode() !== 'managed' || cloudState.loggedIn) return;
      if (!cloudState.loginChecked && this.client) {
        try {
          const reply = await this.client.kestrineStatus();
          if (reply?.loggedIn) {
            this.onCloudLoggedIn(reply.username || 'logged_in');
            return;
          }
          this.onCloudLoggedOut();
        } catch (error) {
          console.warn('[Cloud] Status check failed:', error);
          return;
        }
      }
      if (workingMode() === 'managed' && cloudState.loginChecked && !cloudState.loggedIn) this.promptManagedLogin(previousMode);
    }, 0);
  }

  promptManagedLogin(previousMode) {
    cloudState.managedLoginFallback = !previousMode || previousMode === 'managed' ? 'standalone' : previousMode;
    cloudState.managedLoginPending = true;
    if (!this.dialogShown()) this.showLoginPrompt();
  }

  // The expiry push: keep the last user message of a run it cut, then ask to sign in again.
  onAuthExpired(message) {
    console.log('[Tolva] Auth expired:', message);
    const { state } = this.deps;
    const sessionId = state.currentSession;
    if (sessionId && state.runningSessions.has(sessionId)) {
      const shown = [...document.querySelectorAll('#messages .message.user')].pop();
      const content = (shown?.dataset.rawContent ?? shown?.querySelector('.markdown-body')?.textContent ?? '').trim();
      if (content) {
        cloudState.pendingLoginRetry = { content, sessionId };
        console.log('[Tolva] Saved pending retry:', content.slice(0, 50));
      }
    }
    this.showLoginPrompt();
  }

  resendPendingRetry() {
    const retry = cloudState.pendingLoginRetry;
    if (!retry) return;
    cloudState.pendingLoginRetry = null;
    const { state } = this.deps;
    if (state.currentSession !== retry.sessionId) this.deps.selectSession?.(retry.sessionId);
    setTimeout(() => resendKeepingDraft(this.deps.composer?.(), retry.content), RETRY_DELAY_MS);
  }
}

// Sends the text through the composer; whatever the user had typed or attached meanwhile
// is put back afterwards instead of being overwritten or sent along.
export function resendKeepingDraft(composer, content) {
  if (!composer) return;
  const draft = { text: composer.text(), attachments: composer.attachments, references: composer.references };
  composer.attachments = [];
  composer.references = [];
  composer.setText(content);
  composer.lastSubmitAt = 0;
  composer.submitComposer();
  composer.attachments = draft.attachments;
  composer.references = draft.references;
  composer.setText(draft.text);
  composer.renderAttachments();
  composer.renderSessionReferences();
}
