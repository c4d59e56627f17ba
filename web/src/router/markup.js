// Markup of the router and WeChat settings pages and of the binding area above the composer.

export const routerPageMarkup = () => `
  <section id="router-config-section" class="settings-section router-config-section">
    <div class="settings-section-title"><span data-i18n="router.section_title"></span> <span id="router-status-dot" class="router-status-dot disconnected" title="Not Connected"></span></div>
    <label class="settings-field"><span data-i18n="router.url_label"></span><input type="text" id="router-url" class="settings-input" placeholder="ws://127.0.0.1:8080/ws/app"></label>
    <label class="settings-field"><span data-i18n="router.app_id_label"></span><input type="text" id="router-app-id" class="settings-input"></label>
    <label class="settings-field"><span data-i18n="router.api_key_label"></span><input type="password" id="router-api-key" class="settings-input" placeholder="Bearer Token" autocomplete="off"></label>
    <label class="settings-field"><span data-i18n="router.app_user_id_label"></span>
      <span class="router-uid-row"><input type="text" id="router-app-user-id" class="settings-input" readonly><button type="button" id="router-regenerate-uid" class="btn" data-i18n="router.regenerate_uid"></button></span>
    </label>
    <label class="settings-switch-row"><input type="checkbox" id="router-enabled"><span data-i18n="router.enabled_label"></span></label>
    <div id="router-managed-config" class="router-managed-config hidden">
      <label class="settings-switch-row"><input type="checkbox" id="llm-source-toggle" disabled><span data-i18n="cloud.shared_model"></span></label>
    </div>
    <div class="settings-actions">
      <span id="router-save-hint" class="settings-save-hint"></span>
      <button type="button" id="router-test-btn" class="btn" data-i18n="common.test_connection"></button>
      <button type="button" id="router-save-btn" class="btn btn-primary" data-i18n="common.save"></button>
    </div>
  </section>`;

export const weixinPageMarkup = () => `
  <section class="settings-section weixin-section">
    <div class="settings-section-title"><span data-i18n="weixin.section_title"></span> <span id="weixin-status-dot" class="router-status-dot disconnected" title="Not Connected"></span></div>
    <div id="weixin-connected-info" class="weixin-connected-info hidden">
      <span id="weixin-account-label" class="weixin-account-label"></span>
      <button type="button" id="weixin-disconnect-btn" class="btn" data-i18n="weixin.disconnect"></button>
    </div>
    <div id="weixin-login-section" class="weixin-login-section">
      <div id="weixin-qr-container" class="weixin-qr-container hidden">
        <img id="weixin-qr-img" class="weixin-qr-img" alt="" width="256" height="256">
        <p id="weixin-qr-status" class="weixin-qr-status"></p>
      </div>
      <button type="button" id="weixin-qr-login-btn" class="btn btn-primary" data-i18n="weixin.scan_login"></button>
    </div>
    <label class="settings-field"><span data-i18n="weixin.dm_policy_label"></span>
      <select id="weixin-dm-policy" class="settings-input">
        <option value="open" data-i18n="weixin.policy_open"></option>
        <option value="allowlist" data-i18n="weixin.policy_allowlist"></option>
        <option value="disabled" data-i18n="weixin.policy_disabled"></option>
      </select>
    </label>
    <div id="weixin-allowlist-section" class="hidden">
      <label class="settings-field"><span data-i18n="weixin.allowed_users_label"></span><textarea id="weixin-allowed-users" class="settings-input" rows="4"></textarea></label>
    </div>
    <div class="settings-actions">
      <span id="weixin-save-hint" class="settings-save-hint"></span>
      <button type="button" id="weixin-test-btn" class="btn" data-i18n="cloud.test_connection_btn"></button>
      <button type="button" id="weixin-save-btn" class="btn btn-primary" data-i18n="common.save"></button>
    </div>
  </section>`;

export const bindAreaMarkup = () => `
  <div class="router-bind-card">
    <p class="router-bind-title" data-i18n="router.bind_title"></p>
    <div class="router-bind-row">
      <select id="router-bind-platform" class="settings-input"></select>
      <button type="button" id="router-bind-code-btn" class="btn btn-primary" data-i18n="router.get_bind_code"></button>
    </div>
    <div id="router-bind-result" class="router-bind-result"></div>
    <div id="router-bind-status" class="router-bind-status"></div>
  </div>`;

export const accountBlockMarkup = () => `
  <section id="corvane-account-section" class="settings-section corvane-account-section hidden">
    <div class="settings-section-title" data-i18n="cloud.account_title"></div>
    <div id="kestrine-settings-not-logged" class="kestrine-settings-not-logged">
      <span data-i18n="cloud.not_logged"></span>
    </div>
    <div id="kestrine-settings-logged" class="kestrine-settings-logged hidden">
      <span id="kestrine-settings-username" class="kestrine-settings-username"></span>
      <button type="button" id="kestrine-settings-logout-btn" class="btn" data-i18n="cloud.logout"></button>
    </div>
  </section>`;
