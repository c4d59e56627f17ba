// The texts of a chat submission: what is sent for recordings, failure texts, restored drafts.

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

export { errorText } from '../util/error-text.js';

// A failed message's text goes back in front of what is typed, once.
export function restoredText(existing, content) {
  const restored = String(content ?? '');
  if (!restored) return existing;
  if (!existing.trim()) return restored;
  if (existing.includes(restored)) return existing;
  return `${restored}\n${existing}`;
}
