import { showHostVersion } from './host-status.js';

showHostVersion(document.getElementById('preview-version'));
