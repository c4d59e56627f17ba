// The piece the changes-pane benchmark drives: the real pane controller with its styles and
// the side panel's, which lay out its split view; the host module for the reference's replies.
import { createChangesPane } from '../../web/src/git/changes-pane/index.js';
import '../../web/src/panel/panel.css';
import { setLocale } from '../../web/src/i18n/index.js';
import { BLOCK_ROWS, rowBlock } from '../../web/src/util/row-blocks.js';
import { invoke } from '../../web/src/host/index.js';

setLocale('en');
window.kestrineBench = { createChangesPane, rowBlock, BLOCK_ROWS, invoke };
