// Pure layout rules of the activity timeline: categories, shown items, phase groups, buckets,
// the live marker and durations. The view renders what these return.

import { getLocale, t } from '../i18n/index.js';
import { redactCommandText } from './labels.js';

const ownKinds = new Set(['model', 'commentary', 'guidance', 'goal_update', 'checkpoint', 'approval', 'subagent']);
const subagentTools = new Set(['spawn_agent', 'sessions_spawn', 'send_message_to_agent', 'wait_agent']);
const cliTools = new Set(['process', 'shell', 'terminal', 'powershell', 'cmd', 'bash', 'exec', 'exec_command', 'shell_command']);
export const headerKinds = new Set(['commentary', 'checkpoint', 'guidance', 'goal_update']);
const standaloneKinds = new Set(['approval', 'model']);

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

export function shownItems(turn) {
  if (turn.collapsed) return [];
  return turn.items.filter((item) => !(item.kind === 'checkpoint' && hiddenCheckpoint.test(String(item.title ?? '').trim())));
}

export function phaseGroups(items) {
  const groups = [];
  const byId = new Map();
  let current = null;
  for (const item of items) {
    if (headerKinds.has(item.kind)) {
      current = { id: item.id, header: item, members: [] };
      groups.push(current);
      byId.set(item.id, current);
    } else if (standaloneKinds.has(item.kind)) {
      groups.push({ id: item.id, standalone: item, members: [] });
    } else {
      let group = item.phaseId ? byId.get(item.phaseId) : undefined;
      if (!group) {
        if (!current) {
          current = { id: `implicit-${item.id}`, members: [] };
          groups.push(current);
          byId.set(current.id, current);
        }
        group = current;
      }
      group.members.push(item);
    }
  }
  return groups;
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

const isBusy = (item) => item.status === 'running' || item.status === 'waiting';

// The item the running turn is on: the newest running one, else the newest step after the
// last header when nothing runs.
export function liveMarker(items) {
  let lastHeaderSeq = -Infinity;
  let latest = null;
  const running = new Set();
  for (const item of items) {
    if (headerKinds.has(item.kind)) {
      lastHeaderSeq = Math.max(lastHeaderSeq, item.firstSeq);
    } else if (!standaloneKinds.has(item.kind)) {
      if (isBusy(item)) running.add(item.id);
      if (!latest || item.firstSeq > latest.firstSeq) latest = item;
    }
  }
  const live = running.size === 0 && latest && latest.firstSeq > lastHeaderSeq ? latest.id : null;
  return { running, live };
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
