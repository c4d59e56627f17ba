// The pieces the popover queue benchmark drives: the real project Git popover and the
// page's host module (for the reference calls).
import { invoke } from '../../web/src/host/index.js';
import { createProjectGitPopover } from '../../web/src/git/popover/index.js';
import { setLocale } from '../../web/src/i18n/index.js';

setLocale('en');
window.kestrineBench = { createProjectGitPopover, invoke };
