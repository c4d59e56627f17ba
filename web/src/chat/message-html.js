// One stored message as markup, and the conversion of gateway records into view messages.

import { t } from '../i18n/index.js';
import { renderMarkdown } from '../markdown/index.js';
import { escapeHtml, formatDateText, formatFileSize, getFileIconClass, getFileIconLabel } from '../util/format.js';
import { imageSizeLimit, readLocalImage } from './local-paths.js';
import { renderAgentIcon } from '../icons/index.js';

const hiddenKinds = new Set(['plan_execution_snapshot', 'user_input_checkpoint', 'tool_context']);
const transcriptKinds = { user_input_answer: 'user_input.answer_history', user_input_cancelled: 'user_input.cancelled_history' };

export function isHiddenMessage(message) {
  const metadata = message?.metadata ?? {};
  if (metadata.internal === true || metadata.visibility === 'internal' || hiddenKinds.has(metadata.kind)) return true;
  const content = String(message?.content ?? '');
  if (/^\[Task context before waiting for user input/i.test(content)) return true;
  if (/^\[System:\s*approved immutable plan execution\]/i.test(content)) return true;
  return message?.role === 'system' && content.startsWith('[Tool context]');
}

export function assistantText(content) {
  return String(content ?? '').replace(/\[Tool context\][^\n]*/g, '').trim();
}

// Every refresh of a conversation draws its stored answers again: each answer's Markdown is
// rendered once. Bounded in entries and in markup, the oldest dropped first; markup still
// waiting for the highlighter is not kept.
const markdownCacheLimits = { entries: 512, chars: 8 * 1024 * 1024 };
const markdownCache = new Map();
let markdownCacheChars = 0;

function answerMarkup(text) {
  const cached = markdownCache.get(text);
  if (cached !== undefined) {
    markdownCache.delete(text);
    markdownCache.set(text, cached);
    return cached;
  }
  const html = renderMarkdown(text);
  if (html.length > markdownCacheLimits.chars || html.includes('data-highlight-pending')) return html;
  markdownCache.set(text, html);
  markdownCacheChars += text.length + html.length;
  while (markdownCache.size > markdownCacheLimits.entries || markdownCacheChars > markdownCacheLimits.chars) {
    const [oldest, oldestHtml] = markdownCache.entries().next().value;
    markdownCache.delete(oldest);
    markdownCacheChars -= oldest.length + oldestHtml.length;
  }
  return html;
}

const plainText = (content) => escapeHtml(content).replace(/\r?\n/g, '<br>');

function isPlanPreview(metadata) {
  return metadata.planDocumentPreview === true || metadata.kind === 'plan_document_preview';
}

function sessionReferencesHtml(metadata) {
  const references = Array.isArray(metadata.sessionReferences) ? metadata.sessionReferences : [];
  const valid = references.filter((reference) => reference && typeof reference.sessionId === 'string' && reference.sessionId)
    .slice(0, 6);
  if (!valid.length) return '';
  const items = valid.map((reference) => {
    const title = String(reference.title ?? '');
    const tooltip = reference.sourceName ? `${reference.sourceName} · ${title}` : title;
    return `<span class="msg-session-reference" title="${escapeHtml(tooltip)}">${renderAgentIcon(reference.icon, 14)}<span class="msg-session-reference-title">${escapeHtml(title)}</span></span>`;
  }).join('');
  return `<div class="msg-session-references" aria-label="${escapeHtml(t('chat.session_references'))}">${items}</div>`;
}

function attachmentSizeText(attachment) {
  const ext = String(attachment.ext ?? '').replace(/^\./, '').toLowerCase();
  if (ext === 'recording') return `录制 · ${Number(attachment.steps ?? attachment.stepCount ?? 0)} 步`;
  if (ext === 'folder') return '文件夹';
  return formatFileSize(attachment.size);
}

function attachmentsHtml(attachments) {
  if (!attachments?.length) return '';
  const items = attachments.map((attachment) => {
    const name = String(attachment.name ?? '');
    const pathAttr = attachment.path ? ` data-path="${escapeHtml(attachment.path)}" style="cursor: pointer"` : '';
    const visual = attachment.thumbnailUrl
      ? `<img class="msg-attach-thumb" src="${escapeHtml(attachment.thumbnailUrl)}" alt="">`
      : `<span class="msg-attach-icon ${getFileIconClass(attachment.ext)}">${escapeHtml(getFileIconLabel(attachment.ext))}</span>`;
    return `<div class="msg-attach-item" title="${escapeHtml(name)}"${pathAttr}>${visual}<span class="msg-attach-name">${escapeHtml(name)}</span><span class="msg-attach-size">${escapeHtml(attachmentSizeText(attachment))}</span></div>`;
  }).join('');
  return `<div class="msg-attachments">${items}</div>`;
}

function toolCallsHtml(toolCalls) {
  if (!Array.isArray(toolCalls) || !toolCalls.length) return '';
  return toolCalls.map((call) => {
    const result = call?.result === undefined || call?.result === null ? ''
      : (typeof call.result === 'string' ? call.result : JSON.stringify(call.result));
    const resultHtml = result ? `<div class="tool-call-result">${escapeHtml(Array.from(result).slice(0, 200).join(''))}</div>` : '';
    return `<div class="tool-call"><div class="tool-call-header">${renderAgentIcon('tabler:tool', 14)} ${escapeHtml(call?.name ?? '')}</div>${resultHtml}</div>`;
  }).join('');
}

function textHtml(message) {
  const metadata = message.metadata ?? {};
  const body = message.role === 'assistant' ? answerMarkup(assistantText(message.content)) : plainText(message.content);
  if (metadata.kind === 'user_input_question') {
    return `<div class="user-input-transcript"><div class="user-input-transcript-label" data-i18n="user_input.question_history">${escapeHtml(t('user_input.question_history'))}</div>${body}</div>`;
  }
  if (transcriptKinds[metadata.kind]) {
    return `<div class="user-input-answer"><div class="user-input-transcript-label" data-i18n="${transcriptKinds[metadata.kind]}">${escapeHtml(t(transcriptKinds[metadata.kind]))}</div>${body}</div>`;
  }
  return body;
}

export function readAloudButtonHtml(messageId) {
  return `<button type="button" class="tts-play-btn" data-msg-id="${escapeHtml(messageId)}" title="${escapeHtml(t('chat.tts_read'))}"><span class="tts-icon-play">▶</span><span class="tts-icon-pause" hidden>❚❚</span><span class="tts-icon-loading" hidden>…</span></button>`;
}

export function renderMessageHtml(message) {
  if (!message || isHiddenMessage(message)) return '';
  const metadata = message.metadata ?? {};
  const role = ['user', 'assistant', 'system'].includes(message.role) ? message.role : 'system';
  const content = String(message.content ?? '');
  const preview = isPlanPreview(metadata);
  const classes = ['message', role];
  if (preview) classes.push('plan-document-preview');
  if (metadata.kind === 'user_input_question') classes.push('user-input-message');
  const attributes = [`class="${classes.join(' ')}"`, `data-message-id="${escapeHtml(message.id ?? '')}"`, `data-message-created-at="${escapeHtml(message.createdAt ?? '')}"`];
  if (typeof metadata.turnId === 'string') attributes.push(`data-turn-id="${escapeHtml(metadata.turnId)}"`);
  if (preview && metadata.planFilePath) {
    attributes.push(`data-plan-file-path="${escapeHtml(metadata.planFilePath)}"`, 'role="button"', 'tabindex="0"', `title="${escapeHtml(t('preview.open'))}"`, `aria-label="${escapeHtml(t('preview.open'))}"`);
  }
  if (metadata.kind === 'goal_final_report') attributes.push(`data-goal-report="${escapeHtml(metadata.goalId ?? '')}"`);
  const parts = [];
  if (role === 'user' && metadata.source === 'router' && metadata.label) parts.push(`<div class="router-msg-label">${escapeHtml(metadata.label)}</div>`);
  if (role === 'user' && metadata.followUpMode === 'steer') parts.push(`<div class="follow-up-message-label">↳ <span data-i18n="follow_up.steer_badge">${escapeHtml(t('follow_up.steer_badge'))}</span></div>`);
  const bubble = [
    role === 'user' ? sessionReferencesHtml(metadata) : '',
    attachmentsHtml(message.attachments),
    content.trim() ? `<div class="markdown-body">${textHtml(message)}</div>` : '',
    toolCallsHtml(message.toolCalls),
  ].join('');
  parts.push(`<div class="message-bubble">${bubble}</div>`);
  const readAloud = role === 'assistant' && content.trim() && !preview ? readAloudButtonHtml(message.id ?? '') : '';
  parts.push(`<div class="message-time">${escapeHtml(formatDateText(message.createdAt))}${readAloud}</div>`);
  return `<div ${attributes.join(' ')}>${parts.join('')}</div>`;
}

const contentText = (content) => (typeof content === 'string' ? content : JSON.stringify(content ?? ''));

async function viewAttachment(attachment, call) {
  const view = { name: attachment?.name, ext: attachment?.ext, size: attachment?.size, path: attachment?.path };
  const size = Number(attachment?.size);
  if (!attachment?.path || (Number.isFinite(size) && size > imageSizeLimit)) return view;
  try {
    const thumbnailUrl = await readLocalImage(attachment.path, call);
    if (thumbnailUrl) view.thumbnailUrl = thumbnailUrl;
  } catch {
    // an unreadable thumbnail is left out
  }
  return view;
}

export async function toViewMessages(messages, call) {
  return Promise.all((messages ?? []).map(async (message) => ({
    id: message.id,
    role: message.role,
    content: contentText(message.content),
    createdAt: message.createdAt,
    toolCalls: message.toolCalls,
    metadata: message.metadata ?? {},
    attachments: await Promise.all((message.attachments ?? []).map((attachment) => viewAttachment(attachment, call))),
  })));
}
