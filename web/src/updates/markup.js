// The banner, the update dialog and the settings item. Texts come from translation keys;
// versions and error texts are filled in later, as text.

export const bannerMarkup = () => `
  <div class="update-banner-inner">
    <span id="update-banner-text" class="update-banner-text"></span>
    <button type="button" id="update-banner-action" class="update-banner-action" data-i18n="update.view_update"></button>
    <button type="button" id="update-banner-dismiss" class="update-banner-dismiss" data-i18n="update.later"></button>
  </div>`;

export const dialogMarkup = () => `
  <div class="update-modal-card">
    <div class="update-modal-header">
      <h3 id="update-modal-title" class="update-modal-title"></h3>
      <button type="button" id="update-modal-close" class="update-modal-close" aria-label="×">×</button>
    </div>
    <p id="update-force-text" class="update-force-text"></p>
    <p id="update-task-warning" class="update-task-warning hidden"></p>
    <div id="update-progress" class="update-progress hidden">
      <div class="update-progress-line">
        <span id="update-progress-text" class="update-progress-text"></span>
        <span id="update-progress-percent" class="update-progress-percent"></span>
      </div>
      <div class="update-progress-track"><div id="update-progress-fill" class="update-progress-fill"></div></div>
      <div id="update-progress-bytes" class="update-progress-bytes"></div>
    </div>
    <p id="update-modal-error" class="update-modal-error hidden"></p>
    <div class="update-modal-actions">
      <button type="button" id="update-manual-download" class="update-button hidden" data-i18n="update.manual_download"></button>
      <button type="button" id="update-modal-cancel" class="update-button" data-i18n="update.cancel"></button>
      <button type="button" id="update-force-action" class="update-button update-button-primary"></button>
    </div>
  </div>`;

export const settingsItemMarkup = () => `
  <div class="settings-item settings-item-column update-settings-item" id="update-settings-item">
    <div class="settings-item-label" data-i18n="update.section"></div>
    <div class="update-settings-rows">
      <div class="update-settings-row"><span data-i18n="update.current_version"></span><span id="update-current-version">—</span></div>
      <div class="update-settings-row"><span data-i18n="update.latest_version"></span>
        <span><span id="update-latest-version">—</span> <span id="settings-update-badge" class="settings-update-badge hidden" data-i18n="update.badge_new"></span></span></div>
      <div class="update-settings-row"><span id="update-status-text" class="update-status-text"></span></div>
    </div>
    <div class="update-settings-actions">
      <button type="button" id="update-check-btn" class="update-button" data-i18n="update.check_now"></button>
      <button type="button" id="update-download-btn" class="update-button update-button-primary" data-i18n="update.install_now" disabled></button>
    </div>
  </div>`;
