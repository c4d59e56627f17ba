// Mounts the conversation view on the main page's own gateway client, for browser tests
// that run before the bootstrap mounts it itself.
import { mountConversation } from '../../../web/src/chat/index.js';
import { chooseLocale, setLocale } from '../../../web/src/i18n/index.js';

// This bundle has its own copy of the translation runtime: give it the page's language.
setLocale(chooseLocale());

window.kestrineConversation = {
  view: mountConversation(document, { client: window.__gatewayClient }),
  setLocale,
};
