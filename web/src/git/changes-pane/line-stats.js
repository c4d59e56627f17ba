// Added and deleted line counts of a file or of the whole repository.

import { t } from '../../i18n/index.js';

function countSpan(className, text) {
  const span = document.createElement('span');
  span.className = className;
  span.textContent = text;
  return span;
}

export function renderLineStats(element, stats, repositoryLevel = false) {
  element.replaceChildren();
  let tooltip;
  if (!stats) {
    element.textContent = '—';
    tooltip = t('changes.line_stats_unavailable');
  } else if (stats.binary && !repositoryLevel) {
    element.textContent = t('changes.binary_label');
    tooltip = t('changes.line_stats_binary');
  } else {
    element.append(
      countSpan('changes-stat-additions', `+${stats.additions}`),
      countSpan('changes-stat-deletions', `\u2212${stats.deletions}`),
    );
    tooltip = t('changes.line_stats', stats.additions, stats.deletions);
    if (stats.binary) tooltip += `\n${t('changes.line_stats_binary')}`;
  }
  element.title = tooltip;
  element.setAttribute('aria-label', tooltip);
}
