// How often the agent asks before running a tool, per local session.

export const approvalModes = ['ask', 'risk_based', 'full_access'];
export const defaultApprovalMode = 'risk_based';

export function normalizeApprovalMode(value, fallback = defaultApprovalMode) {
  return approvalModes.includes(value) ? value : fallback;
}
