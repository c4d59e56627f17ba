// Approval requests from the gateway: each is shown once in its turn, answered once, and a
// repeat of an answered request gets the same answer again without a second prompt.

import { getLocale, t } from '../i18n/index.js';
import { approvalArgsPreview, approvalRiskText } from './redaction.js';

const CLOSED_LIMIT = 256;

const nonBlank = (value) => typeof value === 'string' && value.trim() !== '';

// The shown texts are worked out when the prompt is drawn, in the language of that moment: a
// burst of requests costs its handlers no redaction, and a prompt drawn again after a language
// switch reads in the new language.
export function approvalPrompt(payload) {
  let shown = null;
  const texts = () => {
    const locale = getLocale();
    if (shown?.locale !== locale) {
      shown = {
        locale,
        risk: approvalRiskText(payload),
        reason: nonBlank(payload.reason) ? payload.reason : t('approval.no_reason'),
        argsPreview: approvalArgsPreview(payload.args),
      };
    }
    return shown;
  };
  return {
    requestId: payload.requestId,
    sessionId: payload.sessionId,
    turnId: payload.turnId,
    toolName: payload.toolName,
    get risk() { return texts().risk; },
    get reason() { return texts().reason; },
    get argsPreview() { return texts().argsPreview; },
  };
}

function resolveFrame(requestId, approved) {
  return { type: 'tool.approval.resolve', id: requestId, payload: { requestId, decision: approved ? 'approved' : 'denied' } };
}

// timeline: presentApproval(prompt, onDecision) and clearApproval(requestId).
export class ApprovalRequests {
  constructor({ timeline }) {
    this.timeline = timeline;
    this.pendingApprovals = new Map();
    this.approvalDecisions = new Map();
    this.closedApprovals = new Set();
  }

  handleApprovalFrame(client, frame) {
    if (frame?.type === 'tool.approval.request') this.presentApprovalRequest(client, frame.payload);
    else if (frame?.type === 'tool.approval.closed' && nonBlank(frame.payload?.requestId)) this.closeApproval(frame.payload.requestId);
  }

  presentApprovalRequest(client, payload) {
    if (!nonBlank(payload?.requestId) || !nonBlank(payload.toolName)) {
      console.warn('[Approval] Ignoring malformed approval request', payload);
      return;
    }
    const { requestId } = payload;
    if (this.closedApprovals.has(requestId)) return;
    if (this.approvalDecisions.has(requestId)) {
      client.sendMessage(resolveFrame(requestId, this.approvalDecisions.get(requestId)));
      return;
    }
    this.pendingApprovals.set(requestId, { client, payload });
    this.timeline.presentApproval(approvalPrompt(payload), (approved) => this.sendApprovalDecision(requestId, approved));
  }

  sendApprovalDecision(requestId, approved) {
    const pending = this.pendingApprovals.get(requestId);
    if (!pending || this.closedApprovals.has(requestId) || this.approvalDecisions.has(requestId)) return;
    this.pendingApprovals.delete(requestId);
    this.approvalDecisions.set(requestId, approved === true);
    this.timeline.clearApproval(requestId);
    pending.client.sendMessage(resolveFrame(requestId, approved === true));
  }

  closeApproval(requestId) {
    this.pendingApprovals.delete(requestId);
    this.approvalDecisions.delete(requestId);
    this.closedApprovals.delete(requestId);
    this.closedApprovals.add(requestId);
    while (this.closedApprovals.size > CLOSED_LIMIT) this.closedApprovals.delete(this.closedApprovals.values().next().value);
    this.timeline.clearApproval(requestId);
  }
}

export function installApprovalRequests({ client, timeline }) {
  const requests = new ApprovalRequests({ timeline });
  const onFrame = (frame) => requests.handleApprovalFrame(client, frame);
  client.addMessageHandler(onFrame);
  return { requests, release: () => client.removeMessageHandler(onFrame) };
}
