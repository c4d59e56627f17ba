// The pages' gateway client: one per window that talks to the gateway.

export { GatewayClient } from './client.js';
export { DEFAULT_GATEWAY_URL, DEFAULT_REQUEST_TIMEOUT_MS, NON_FINAL_TYPES } from './connection.js';
export { toGatewayError } from './errors.js';
export { getInstanceId, INSTANCE_ID_KEY } from './instance-id.js';
