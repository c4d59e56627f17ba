import { showHostVersion } from './host-status.js';

showHostVersion(document.getElementById('feedback-version'));
