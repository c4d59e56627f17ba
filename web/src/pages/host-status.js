import { getVersion } from '../host/index.js';

// Shows the application version in `element` and marks the body once the host
// answered, so that a page visibly proves its command channel works.
export async function showHostVersion(element) {
  try {
    element.textContent = await getVersion();
    document.body.dataset.hostReady = '1';
  } catch (error) {
    element.textContent = error;
    document.body.dataset.hostError = error;
  }
}
