import { showHostVersion } from './host-status.js';
import { translatePage } from './translated-page.js';

translatePage();
showHostVersion(document.getElementById('preview-version'));
