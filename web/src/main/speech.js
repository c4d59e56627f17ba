import { t } from '../i18n/index.js';
import { currentGatewayClient } from './init.js';

function decodeBase64(text) {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let index = 0; index < binary.length; index += 1) bytes[index] = binary.charCodeAt(index);
  return bytes;
}

// Text to speech through the gateway, for the voice engine: resolves with the audio bytes.
export async function synthesizeSpeech(text) {
  const client = currentGatewayClient();
  if (!client) throw new Error(t('app.gateway_not_connected'));
  let reply;
  try {
    reply = await client.request('voice.synthesize', { text });
  } catch (error) {
    throw new Error(error?.message || t('app.tts_request_failed'));
  }
  if (reply?.error) throw new Error(reply.error);
  if (typeof reply?.audio === 'string' && reply.audio) return decodeBase64(reply.audio);
  throw new Error(t('app.no_audio_received'));
}
