import { t } from '../i18n/index.js';

export const MAX_ATTEMPTS = 60;

// Wait after failed attempt n (from 1): 1 s, 2 s, then 3 s.
export function retryDelay(attempt) {
  return Math.min(1000 * attempt, 3000);
}

// The overlay's text after failed attempt n, with the seconds since start-up began.
export function waitingText(attempt, seconds) {
  if (attempt <= 3) return t('app.loading_core', seconds);
  if (attempt <= 10) return t('app.init_service', seconds);
  return t('app.waiting_gateway', seconds);
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Tries `connect` up to `attempts` times; resolves true on success, false when all failed.
// `onWaited(n)` runs after the wait that follows failed attempt n.
export async function connectWithRetries(connect, { attempts = MAX_ATTEMPTS, onWaited = () => {} } = {}) {
  for (let attempt = 1; attempt <= attempts; attempt += 1) {
    try {
      await connect();
      return true;
    } catch (error) {
      console.warn(`[Init] Gateway connection attempt ${attempt}/${attempts} failed: ${error?.message ?? error}`);
      if (attempt === attempts) break;
      await sleep(retryDelay(attempt));
      onWaited(attempt);
    }
  }
  return false;
}
