// The settings' gateway warning: shown, in the current language, only when the host says
// the gateway is not on this machine.
import { afterEach, describe, expect, it } from 'vitest';
import { setLocale } from '../src/i18n/index.js';
import { mountGatewayWarning } from '../src/settings/gateway-warning.js';

let mounted;

function block() {
  document.body.innerHTML = '<p id="gateway-not-local" class="hidden"></p>';
  return document.getElementById('gateway-not-local');
}

afterEach(() => {
  mounted?.dispose();
  setLocale('en');
});

describe('gateway warning', () => {
  it('names a gateway elsewhere in both languages and follows a switch', async () => {
    setLocale('en');
    const element = block();
    mounted = await mountGatewayWarning({ element, readGatewayConfig: async () => ({ url: 'ws://192.0.2.10:9000', token: 't', onThisMachine: false }) });
    expect(element.classList.contains('hidden')).toBe(false);
    expect(element.textContent).toBe('The gateway ws://192.0.2.10:9000 is not on this computer: its access token and sign-in passwords travel over the network unencrypted.');
    setLocale('zh');
    expect(element.textContent).toBe('网关 ws://192.0.2.10:9000 不在本机：访问令牌和登录密码将以未加密的方式经网络传输。');
  });

  it('stays hidden for a gateway on this machine or an unknown one', async () => {
    for (const readGatewayConfig of [async () => ({ url: 'ws://127.0.0.1:18801', token: null, onThisMachine: true }), async () => { throw new Error('no host'); }]) {
      const element = block();
      mounted?.dispose();
      mounted = await mountGatewayWarning({ element, readGatewayConfig });
      expect(element.classList.contains('hidden')).toBe(true);
      expect(element.textContent).toBe('');
    }
  });
});
