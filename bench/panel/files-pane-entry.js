// The pieces the benchmark drives: the real files pane provider, the page's host module and
// the texts a row shows, for the reference; the page's base styles and the side panel's (its
// split view bounds the listing as in the window), which a bare page lacks.
import { invoke } from '../../web/src/host/index.js';
import { createFilesPaneProvider } from '../../web/src/panel/files/index.js';
import { formatOptionalFileSize, getFileEmoji } from '../../web/src/viewer/index.js';
import { BLOCK_ROWS, rowBlock } from '../../web/src/util/row-blocks.js';
import '../../web/src/styles/base.css';
import '../../web/src/panel/panel.css';

window.kestrineBench = { invoke, createFilesPaneProvider, formatOptionalFileSize, getFileEmoji, rowBlock, BLOCK_ROWS };
