// The actions offered in each repository section of the project Git popover.

export { createActionControls, fillActionControls } from './controls.js';
export { derivePushDefaults, resetBranchData, resetPushTarget } from './push-defaults.js';
export { actionCall, failureText, loadBranchList } from './runner.js';
