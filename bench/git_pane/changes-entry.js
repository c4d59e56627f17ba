// The piece the changes-pane benchmark drives: the real pane controller with its styles.
import { createChangesPane } from '../../web/src/git/changes-pane/index.js';
import { setLocale } from '../../web/src/i18n/index.js';

setLocale('en');
window.kestrineBench = { createChangesPane };
