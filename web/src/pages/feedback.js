import { showHostVersion } from './host-status.js';
import { translatePage } from './translated-page.js';
import { startFeedbackPage } from '../feedback/feedback-page.js';

translatePage();
showHostVersion(document.getElementById('feedback-version'));
startFeedbackPage();
