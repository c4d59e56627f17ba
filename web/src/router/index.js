// Start-up of message routing and WeChat: pushes, the router settings, the binding area,
// the title bar's QR popup and the WeChat page.

import './router.css';
import { QrBindPopup } from './qr.js';
import { Routing } from './routing.js';
import { WeixinPanel } from './weixin.js';

export { Routing } from './routing.js';

// deps: as Routing's. Resolves once the router configuration has loaded.
export async function startRouting(deps) {
  const { client } = deps;
  const qrPopup = new QrBindPopup(client);
  const routing = new Routing({ ...deps, qrPopup });
  // initRouterMessages
  qrPopup.mount();
  routing.mountBindArea();
  routing.wireSettings();
  client.onRouterMessage((payload) => routing.onUserMessage(payload));
  client.onRouterStatus((payload) => {
    routing.onStatus(payload ?? {});
    qrPopup.onStatus(payload ?? {});
  });
  client.onRouterBindResult((payload) => routing.onBindResult(payload ?? {}));
  client.onRouterQRBindCode((payload) => qrPopup.onCode(payload ?? {}));
  client.onRouterQRBindSuccess(() => qrPopup.onSuccess());
  client.addMessageHandler((frame) => {
    if (frame?.type === 'managed-llm-config') routing.onManagedLlmConfig(frame.payload ?? {});
    if (frame?.type === 'managed-runtime-config') routing.onManagedRuntimeConfig();
  });
  await routing.loadRouterConfig();
  const weixin = new WeixinPanel(client);
  await weixin.mount();
  return { routing, qrPopup, weixin };
}
