// The texts of a chat submission: what is sent for recordings, failure texts, restored drafts.

import { t } from '../i18n/index.js';

function recordingList(recordings) {
  return recordings.map((recording) => `「${recording.name}」(录制ID: ${recording.recordingId})`).join('、');
}

// With recordings, the content asks the agent to work with them through its recording tool.
export function submissionContent(displayContent, recordings) {
  if (!recordings.length) return displayContent;
  const list = recordingList(recordings);
  if (displayContent) return `${displayContent}\n\n相关录制：${list}（可用 browser_recording 工具操作）`;
  return `请只用 browser_recording 工具的 replay 动作回放录制 ${list}；不要转换成 workflow 或 skill，也不要打开其它网站。`;
}

export function errorText(error) {
  if (error instanceof Error && error.message.trim()) return error.message.trim();
  if (typeof error === 'string' && error.trim()) return error.trim();
  if (error && typeof error === 'object') {
    for (const key of ['message', 'error', 'reason']) {
      if (typeof error[key] === 'string' && error[key].trim()) return error[key].trim();
    }
  }
  return t('common.unknown_error');
}

// A failed message's text goes back in front of what is typed, once.
export function restoredText(existing, content) {
  const restored = String(content ?? '');
  if (!restored) return existing;
  if (!existing.trim()) return restored;
  if (existing.includes(restored)) return existing;
  return `${restored}\n${existing}`;
}
