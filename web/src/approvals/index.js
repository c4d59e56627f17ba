// Tool approvals: the approval-mode control of the composer and the handling of requests.

import './approvals.css';
import { ApprovalModeControl } from './mode-control.js';

export { installApprovalRequests } from './requests.js';

export function mountApprovalModeControl(root, deps) {
  return new ApprovalModeControl(root, deps);
}
