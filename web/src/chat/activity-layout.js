// Layout rules of the activity timeline: categories, shown items, phase groups, buckets,
// the live marker and durations, and the turn layout the view moves on one item at a time.
// The view renders what these return.

import { getLocale, t } from '../i18n/index.js';
import { redactCommandText } from './labels.js';
import { itemsChange } from '../gateway/agent-events.js';

const ownKinds = new Set(['model', 'commentary', 'guidance', 'goal_update', 'checkpoint', 'approval', 'subagent']);
const subagentTools = new Set(['spawn_agent', 'sessions_spawn', 'send_message_to_agent', 'wait_agent']);
const cliTools = new Set(['process', 'shell', 'terminal', 'powershell', 'cmd', 'bash', 'exec', 'exec_command', 'shell_command']);
export const headerKinds = new Set(['commentary', 'checkpoint', 'guidance', 'goal_update']);
const standaloneKinds = new Set(['approval', 'model']);
const isBusy = (item) => item.status === 'running' || item.status === 'waiting';

export function baseToolName(tool) {
  const name = String(tool ?? '').trim().toLowerCase();
  return name.split(/[./:]/).pop();
}

function isWindowsShellTool(tool, title) {
  const segments = String(tool ?? '').toLowerCase().split(/[./:_-]/);
  if (!segments.includes('windows')) return false;
  if (segments.some((segment) => ['system', 'powershell', 'shell', 'cmd'].includes(segment))) return true;
  return /\b(?:powershell|shell|cmd|command)\b/i.test(title ?? '') || /执行命令|运行命令|系统命令/.test(title ?? '');
}

export function itemCategory(item) {
  if (typeof item.command === 'string' && item.command.trim()) return 'cli';
  if (ownKinds.has(item.kind)) return item.kind;
  const base = baseToolName(item.tool);
  if (subagentTools.has(base)) return 'subagent';
  if (cliTools.has(base) || isWindowsShellTool(item.tool, item.title)) return 'cli';
  return 'tool';
}

const hiddenCheckpoint = /^阶段\s*\d+\s*已完成[:：]/;
const isHiddenCheckpoint = (item) => item.kind === 'checkpoint' && hiddenCheckpoint.test(String(item.title ?? '').trim());

export function shownItems(turn) {
  if (turn.collapsed) return [];
  return turn.items.filter((item) => !isHiddenCheckpoint(item));
}

// `items` is the array the layout was made from (the turn's, hidden items included).
function layoutOf(shown, items = shown, collapsed = false) {
  const layout = {
    items, collapsed, groups: [], groupOf: new Map(), byId: new Map(), current: null,
    running: new Set(), lastHeaderSeq: -Infinity, latest: null,
  };
  for (const item of shown) placeItem(layout, item);
  return layout;
}

// Puts a shown item after every item placed before it: a header opens a group, an approval
// stands alone, a step joins the group its phase names or else the current one.
function placeItem(layout, item) {
  let group;
  if (headerKinds.has(item.kind)) {
    group = { id: item.id, header: item, members: [] };
    layout.groups.push(group);
    layout.byId.set(item.id, group);
    layout.current = group;
    layout.lastHeaderSeq = Math.max(layout.lastHeaderSeq, item.firstSeq);
  } else if (standaloneKinds.has(item.kind)) {
    group = { id: item.id, standalone: item, members: [] };
    layout.groups.push(group);
  } else {
    group = item.phaseId ? layout.byId.get(item.phaseId) : undefined;
    if (!group) {
      if (!layout.current) {
        layout.current = { id: `implicit-${item.id}`, members: [] };
        layout.groups.push(layout.current);
        layout.byId.set(layout.current.id, layout.current);
      }
      group = layout.current;
    }
    group.members.push(item);
    noteStep(layout, item);
  }
  layout.groupOf.set(item.id, group);
  return group;
}

function noteStep(layout, item) {
  if (isBusy(item)) layout.running.add(item.id);
  else layout.running.delete(item.id);
  if (!layout.latest || item.firstSeq > layout.latest.firstSeq || layout.latest.id === item.id) layout.latest = item;
}

/**
 * The groups of a turn's shown items with what the view needs to change them one item at a
 * time: the group of each item, the running steps and the newest step.
 */
export function turnLayout(turn) {
  return layoutOf(shownItems(turn), turn.items, turn.collapsed);
}

const roleOf = (item) => {
  if (isHiddenCheckpoint(item)) return 'hidden';
  if (headerKinds.has(item.kind)) return 'header';
  if (standaloneKinds.has(item.kind)) return 'standalone';
  return `step\u0000${item.phaseId ?? ''}`;
};

function replaceItem(layout, previous, item) {
  const group = layout.groupOf.get(item.id);
  if (!group) return new Set();
  if (group.header === previous) group.header = item;
  else if (group.standalone === previous) group.standalone = item;
  else {
    group.members[group.members.indexOf(previous)] = item;
    noteStep(layout, item);
  }
  return new Set([group]);
}

/**
 * Moves a layout on to the turn's items when they were made from the layout's own by one
 * change that keeps every other item in its group. Returns the groups that changed, or null
 * when the layout has to be made again with `turnLayout`.
 */
export function advanceLayout(layout, turn) {
  if (turn.collapsed || layout.collapsed) return null;
  if (turn.items === layout.items) return new Set();
  const change = itemsChange(turn.items);
  if (!change || change.from !== layout.items) return null;
  const item = turn.items[change.position];
  const liveBefore = liveOf(layout);
  let changed;
  if (!change.inserted) {
    const previous = change.from[change.position];
    if (roleOf(previous) !== roleOf(item)) return null;
    changed = replaceItem(layout, previous, item);
  } else if (change.position === change.from.length) {
    changed = isHiddenCheckpoint(item) ? new Set() : new Set([placeItem(layout, item)]);
  } else {
    return null;
  }
  layout.items = turn.items;
  const liveAfter = liveOf(layout);
  if (liveAfter !== liveBefore) {
    for (const id of [liveBefore, liveAfter]) if (id !== null) changed.add(layout.groupOf.get(id));
  }
  return changed;
}

function liveOf(layout) {
  const { running, latest, lastHeaderSeq } = layout;
  return running.size === 0 && latest && latest.firstSeq > lastHeaderSeq ? latest.id : null;
}

/** The layout's live marker, as `liveMarker` gives it for the same items. */
export function layoutMarker(layout) {
  return { running: layout.running, live: liveOf(layout) };
}

export function phaseGroups(items) {
  return layoutOf(items).groups;
}

const startsWithAny = (title, prefixes) => prefixes.some((prefix) => title.startsWith(prefix));

function defaultVerb(title) {
  const colon = title.search(/[:：]/);
  const head = colon > 0 ? title.slice(0, colon) : title;
  const verb = Array.from(head.trim()).slice(0, 24).join('');
  return verb || t('activity.group_default');
}

// Items are immutable records, so a verb is worked out once per item and language.
const verbCache = new WeakMap();

export function bucketVerb(item) {
  const cached = verbCache.get(item);
  if (cached?.locale === getLocale()) return cached.verb;
  const verb = verbOf(item);
  verbCache.set(item, { locale: getLocale(), verb });
  return verb;
}

function verbOf(item) {
  const title = String(item.title ?? '');
  const category = itemCategory(item);
  if (item.kind === 'subagent' || category === 'subagent') return t('activity.group_subagent');
  if (startsWithAny(title, ['读取文件', '解析文件', 'Read file', 'Parse file'])) return t('activity.group_read');
  if (startsWithAny(title, ['写入文件', '追加文件', '复制文件', '移动文件', '删除文件', '创建目录', 'Write file', 'Append file', 'Copy file', 'Move file', 'Delete file', 'Create folder'])) return t('activity.group_edit');
  if (startsWithAny(title, ['列出目录', '检查文件', 'List folder', 'Inspect file'])) return t('activity.group_inspect');
  if (/browser[ _]control/i.test(title) || title.includes('浏览器') || /browser/i.test(item.tool ?? '')) return t('activity.group_browser');
  if (startsWithAny(title, ['搜索', '读取网页', '执行 project search', 'Search', 'Read webpage'])) return t('activity.group_search');
  if (category === 'cli' || startsWithAny(title, ['执行命令', '执行本地命令', '运行', '构建', 'Run ', 'Build '])) return t('activity.group_command');
  return defaultVerb(title);
}

export function bucketsOf(group) {
  const buckets = [];
  const byVerb = new Map();
  for (const member of group.members) {
    const verb = bucketVerb(member);
    let bucket = byVerb.get(verb);
    if (!bucket) {
      bucket = { id: `${group.id}::${verb}`, verb, members: [] };
      byVerb.set(verb, bucket);
      buckets.push(bucket);
    }
    bucket.members.push(member);
  }
  return buckets;
}

// The item the running turn is on: the newest running one, else the newest step after the
// last header when nothing runs.
export function liveMarker(items) {
  return layoutMarker(layoutOf(items));
}

export function bucketCurrent(bucket, marker) {
  const busy = bucket.members.filter((member) => marker.running.has(member.id));
  if (busy.length) return busy.reduce((a, b) => (b.firstSeq > a.firstSeq ? b : a));
  return bucket.members.find((member) => member.id === marker.live) ?? null;
}

// Command lines are shown redacted, as tool commands are.
export function shownCommand(item) {
  return redactCommandText(item.command);
}

export function currentText(item) {
  const command = shownCommand(item);
  if (command) return command;
  const title = String(item.title ?? '');
  const colon = title.search(/[:：]/);
  const rest = colon >= 0 ? title.slice(colon + 1).replace(/^\s+/, '') : '';
  return rest || title;
}

export function durationText(ms) {
  const seconds = Math.max(0, Math.floor(ms / 1000));
  const hours = Math.floor(seconds / 3600);
  const minutes = Math.floor((seconds % 3600) / 60);
  if (hours > 0) return t('activity.duration_hms', hours, minutes, seconds % 60);
  if (minutes > 0) return t('activity.duration_ms', minutes, seconds % 60);
  return t('activity.duration_s', seconds);
}

const doneWords = new Set(['已完成', '完成', '完成了', 'done', 'completed', 'success', 'succeeded']);
const detailMarks = /[\s:：,，;；!！.。()（）[\]【】_\-/\\]/g;

export function shownDetail(item) {
  const detail = String(item.detail ?? '').trim();
  if (!detail || item.status !== 'completed') return detail;
  let rest = detail.toLowerCase();
  for (const name of [String(item.tool ?? '').toLowerCase(), baseToolName(item.tool)]) {
    if (name) rest = rest.split(name).join('');
  }
  return doneWords.has(rest.replace(detailMarks, '')) ? '' : detail;
}
