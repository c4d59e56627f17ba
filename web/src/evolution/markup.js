// The skills and evolution page's fixed markup (under the page header of the settings view).

const figure = (id, labelKey) => `
  <div class="memory-figure"><div class="memory-figure-value" id="${id}">0</div><div class="memory-figure-label" data-i18n="${labelKey}"></div></div>`;

const block = (titleKey, listId) => `
  <div class="settings-item settings-item-column evo-block">
    <div class="settings-item-label" data-i18n="${titleKey}"></div>
    <div id="${listId}" class="evo-list"></div>
  </div>`;

export const evolutionPageMarkup = () => `
  <div class="evo-toolbar">
    <span class="evo-stats-title" data-i18n="evo.stats_title"></span>
    <span id="evo-refresh-hint" class="settings-save-hint"></span>
    <button type="button" class="btn" id="evo-refresh-btn" data-i18n="common.refresh"></button>
  </div>
  <div class="memory-figures evo-figures">
    ${figure('evo-stat-skills', 'evo.installed_skills')}
    ${figure('evo-stat-tools', 'evo.custom_tools')}
    ${figure('evo-stat-forged', 'evo.forged_skills')}
  </div>
  ${block('evo.installed_skills', 'evo-skills-list')}
  ${block('evo.custom_tools', 'evo-tools-list')}
  ${block('evo.forged_skills', 'evo-forged-list')}`;
