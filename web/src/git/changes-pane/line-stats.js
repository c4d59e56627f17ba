// Added and deleted line counts of a file or of the whole repository.

import { t } from '../../i18n/index.js';
import { escapeHtml } from '../../util/format.js';

// Element -> what it shows now, so that drawing the same counts again changes nothing.
const shown = new WeakMap();

function countSpan(className, text) {
  const span = document.createElement('span');
  span.className = className;
  span.textContent = text;
  return span;
}

function describe(stats, repositoryLevel) {
  if (!stats) return { label: '—', tooltip: t('changes.line_stats_unavailable') };
  if (stats.binary && !repositoryLevel) return { label: t('changes.binary_label'), tooltip: t('changes.line_stats_binary') };
  let tooltip = t('changes.line_stats', stats.additions, stats.deletions);
  if (stats.binary) tooltip += `\n${t('changes.line_stats_binary')}`;
  return { additions: `+${stats.additions}`, deletions: `\u2212${stats.deletions}`, tooltip };
}

// The content and tooltip renderLineStats gives a file's counts, as markup.
export function lineStatsMarkup(stats) {
  const view = describe(stats, false);
  const content = view.label === undefined
    ? `<span class="changes-stat-additions">${escapeHtml(view.additions)}</span><span class="changes-stat-deletions">${escapeHtml(view.deletions)}</span>`
    : escapeHtml(view.label);
  return { content, tooltip: escapeHtml(view.tooltip) };
}

export function renderLineStats(element, stats, repositoryLevel = false) {
  const view = describe(stats, repositoryLevel);
  const key = `${view.label ?? ''}\u0000${view.additions ?? ''}\u0000${view.deletions ?? ''}\u0000${view.tooltip}`;
  if (shown.get(element) === key) return;
  shown.set(element, key);
  if (view.label === undefined) {
    element.replaceChildren(
      countSpan('changes-stat-additions', view.additions),
      countSpan('changes-stat-deletions', view.deletions),
    );
  } else {
    element.textContent = view.label;
  }
  element.title = view.tooltip;
  element.setAttribute('aria-label', view.tooltip);
}
