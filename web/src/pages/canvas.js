import { showHostVersion } from './host-status.js';

showHostVersion(document.getElementById('canvas-version'));
