// The translation and event-schema functions the client uses, in one place so
// that tests can replace them together.

import { t, translateServerText } from '../i18n/index.js';
import { isAgentEvent } from './agent-events.js';

export const gatewayTexts = { t, translateServerText, isAgentEvent };
