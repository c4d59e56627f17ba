import { showHostVersion } from './host-status.js';

showHostVersion(document.getElementById('app-version')).finally(() => window.__kestrineLoader?.remove());
