import { describe, expect, it } from 'vitest';
import { fakeBridge, loadHost } from './support/host-fixture.js';

async function showVersionWith(options) {
  await loadHost(options);
  const { showHostVersion } = await import('../src/pages/host-status.js');
  document.body.innerHTML = '<span id="v"></span>';
  delete document.body.dataset.hostReady;
  delete document.body.dataset.hostError;
  const element = document.getElementById('v');
  await showHostVersion(element);
  return element;
}

describe('page host status', () => {
  it('shows the version and marks the page ready once the host answered', async () => {
    const element = await showVersionWith({ bridge: fakeBridge(() => ({ ok: true, value: '1.7.2' })) });
    expect(element.textContent).toBe('1.7.2');
    expect(document.body.dataset.hostReady).toBe('1');
    expect(document.body.dataset.hostError).toBeUndefined();
  });

  it('shows the error text and marks the page when there is no host', async () => {
    const element = await showVersionWith({});
    expect(element.textContent).toBe('Kestrine host is not available');
    expect(document.body.dataset.hostError).toBe('Kestrine host is not available');
    expect(document.body.dataset.hostReady).toBeUndefined();
  });
});
