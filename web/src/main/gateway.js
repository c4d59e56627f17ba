import { invoke } from '../host/index.js';
import { GatewayClient, getInstanceId } from '../gateway/index.js';

// The main window's client for the address the host reports, registering as the desktop.
export async function createGatewayClient() {
  const { url, token } = await invoke('get_gateway_config');
  return new GatewayClient(url, token, { role: 'desktop', instanceId: getInstanceId() });
}
