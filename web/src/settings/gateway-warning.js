// The settings' warning when the gateway the host talks to is on another machine: the
// token and sign-in passwords then cross the network in plain ws://.

import { t } from '../i18n/index.js';

/**
 * @param {{ element: HTMLElement | null, readGatewayConfig: () => Promise<any> }} services
 * @returns {Promise<{ dispose: () => void }>}
 */
export async function mountGatewayWarning({ element, readGatewayConfig }) {
  let address = '';
  try {
    const config = await readGatewayConfig();
    if (config?.onThisMachine === false) address = String(config.url ?? '');
  } catch (error) {
    console.warn('[Settings] Gateway address unknown:', error);
  }
  const render = () => {
    if (!element) return;
    element.textContent = address ? t('settings.gateway_not_local', address) : '';
    element.classList.toggle('hidden', !address);
  };
  render();
  document.addEventListener('locale-changed', render);
  return { dispose: () => document.removeEventListener('locale-changed', render) };
}
