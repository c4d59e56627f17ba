// The pieces the benchmark drives: the real files pane provider and the page's host module.
import { invoke } from '../../web/src/host/index.js';
import { createFilesPaneProvider } from '../../web/src/panel/files/index.js';

window.kestrineBench = { invoke, createFilesPaneProvider };
