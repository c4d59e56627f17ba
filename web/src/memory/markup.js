// The memory page's fixed markup (under the page header of the settings view).

const figure = (id, labelKey) => `
  <div class="memory-figure"><div class="memory-figure-value" id="${id}">0</div><div class="memory-figure-label" data-i18n="${labelKey}"></div></div>`;

const field = (labelKey, control) => `<label class="distill-field"><span data-i18n="${labelKey}"></span>${control}</label>`;

const distillationSection = () => `
  <section id="distillation-section" class="distillation-section hidden">
    <h3 data-i18n="memory.distill_title"></h3>
    <div class="memory-figures">
      ${figure('distill-micro-count', 'memory.micro_cards')}
      ${figure('distill-mini-count', 'memory.mini_cards')}
      ${figure('distill-macro-count', 'memory.macro_cards')}
      ${figure('distill-topic-count', 'memory.topics')}
    </div>
    <div class="distill-scheduler"><span id="distill-scheduler-indicator" class="distill-dot off"></span><span id="distill-scheduler-text"></span></div>
    <div class="distill-config">
      <label class="distill-field distill-switch"><span data-i18n="memory.distill_enable"></span>
        <label class="toggle-switch"><input type="checkbox" id="distill-enabled"><span class="toggle-slider"></span></label></label>
      <div class="distill-field"><span data-i18n="memory.distill_period"></span>
        <span class="distill-period"><input type="time" id="distill-start-time" value="02:00"> – <input type="time" id="distill-end-time" value="06:00"></span></div>
      ${field('memory.quality_threshold', '<input type="number" id="distill-quality-threshold" min="0" max="100" step="1" value="40">')}
      ${field('memory.session_density', '<input type="number" id="distill-session-density" min="1" max="50" step="1" value="5">')}
      ${field('memory.similarity_threshold', '<input type="number" id="distill-similarity-threshold" min="0" max="1" step="0.01" value="0.85">')}
      <div class="distill-actions">
        <button type="button" class="btn btn-primary" id="distill-save-btn" data-i18n="common.save_config"></button>
        <button type="button" class="btn" id="distill-manual-btn" data-i18n="memory.manual_distill"></button>
      </div>
    </div>
    <div class="distill-cards">
      <div class="distill-cards-bar">
        <span class="distill-layer-tabs">
          <button type="button" class="distill-layer-tab active" data-layer="" data-i18n="memory.tab_all"></button>
          <button type="button" class="distill-layer-tab" data-layer="Micro">Micro</button>
          <button type="button" class="distill-layer-tab" data-layer="Mini">Mini</button>
          <button type="button" class="distill-layer-tab" data-layer="Macro">Macro</button>
        </span>
        <span id="distill-card-count" class="distill-card-count"></span>
        <button type="button" class="btn distill-refresh" id="distill-refresh-btn" data-i18n-title="common.refresh">↻</button>
      </div>
      <div id="distill-card-list" class="distill-card-list"></div>
      <div id="distill-card-empty" class="memory-empty hidden" data-i18n="memory.no_cards"></div>
    </div>
  </section>`;

export const memoryPageMarkup = () => `
  ${distillationSection()}
  <div id="memory-disabled-notice" class="memory-disabled-notice hidden" data-i18n="memory.disabled_notice"></div>
  <div id="memory-search-bar" class="memory-search-bar">
    <input type="text" id="memory-search-input" data-i18n-placeholder="memory.search_placeholder">
    <button type="button" class="btn" id="memory-search-btn" data-i18n="memory.search"></button>
    <button type="button" class="btn hidden" id="memory-search-clear" data-i18n="memory.clear_search"></button>
  </div>
  <div id="memory-list" class="memory-list"></div>
  <div id="memory-pager" class="memory-pager hidden">
    <button type="button" class="btn" id="memory-prev-btn" data-i18n="common.prev_page"></button>
    <span id="memory-page-info"></span>
    <button type="button" class="btn" id="memory-next-btn" data-i18n="common.next_page"></button>
  </div>
  <div class="memory-actions">
    <button type="button" class="btn" id="memory-refresh-btn" data-i18n="common.refresh"></button>
    <button type="button" class="btn btn-danger" id="memory-clear-all-btn" data-i18n="memory.clear_all"></button>
    <span class="memory-info-wrap" id="memory-info-wrap">
      <button type="button" class="btn" id="memory-info-btn" data-i18n="memory.system_info"></button>
      <div id="memory-info-panel" class="memory-info-panel hidden">
        <button type="button" class="memory-info-close" id="memory-info-close" data-i18n-title="common.close">✕</button>
        <div class="memory-info-row"><span data-i18n="memory.total_memories"></span><b id="memory-stat-total">-</b></div>
        <div class="memory-info-row"><span data-i18n="memory.db_size"></span><b id="memory-stat-size">-</b></div>
        <div class="memory-info-row"><span data-i18n="memory.vector_dim"></span><b id="memory-stat-dim">-</b></div>
        <div class="memory-info-row"><span data-i18n="memory.embedding_model"></span><b id="memory-stat-model">-</b></div>
      </div>
    </span>
  </div>`;
