// Pure rules of the memory page: the pager, item texts and the quality bar.

export const PAGE_SIZE = 15;
export const SEARCH_LIMIT = 20;
const HEADER_LENGTH = 120;

export function pagerState(total, page, pageSize = PAGE_SIZE) {
  const count = Number(total) || 0;
  const pages = Math.max(1, Math.ceil(count / pageSize));
  return {
    pages,
    hidden: pages === 1 && count <= pageSize,
    prevDisabled: page <= 1,
    nextDisabled: page >= pages,
  };
}

const two = (value) => String(value).padStart(2, '0');

// Month/day hour:minute, 24-hour; empty for a missing or unreadable time.
export function shortTime(time) {
  if (time === undefined || time === null || time === '') return '';
  const date = new Date(time);
  if (Number.isNaN(date.getTime())) return '';
  return `${two(date.getMonth() + 1)}/${two(date.getDate())} ${two(date.getHours())}:${two(date.getMinutes())}`;
}

export function sourceName(path) {
  const text = String(path ?? '');
  return text.slice(Math.max(text.lastIndexOf('/'), text.lastIndexOf('\\')) + 1);
}

export function memoryHeader(content) {
  return String(content ?? '').slice(0, HEADER_LENGTH);
}

// A whole percentage, or '' when the score is absent or zero.
export function scoreText(score) {
  const value = Number(score);
  return score === undefined || score === null || !value ? '' : `${Math.round(value * 100)}%`;
}

export function qualityBar(score) {
  const value = Number(score);
  const width = Math.min(100, Math.max(5, value));
  const color = value >= 70 ? '#10b981' : value >= 40 ? '#f59e0b' : '#ef4444';
  return { width: `${width}%`, color };
}
