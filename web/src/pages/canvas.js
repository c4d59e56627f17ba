import { showHostVersion } from './host-status.js';
import { translatePage } from './translated-page.js';
import { startCanvasPage } from '../canvas/index.js';

translatePage();
showHostVersion(document.getElementById('canvas-version'));
startCanvasPage(document);
