// Every failure a gateway operation passes on is an Error holding one readable text.

export const DEFAULT_FAILURE = 'Gateway request failed';

export function toGatewayError(error, fallback = DEFAULT_FAILURE) {
  if (error instanceof Error) return error;
  if (typeof error === 'string' && error.trim()) return new Error(error.trim());
  if (error && typeof error === 'object') {
    for (const key of ['message', 'error', 'reason']) {
      const text = error[key];
      if (typeof text === 'string' && text.trim()) return new Error(text.trim());
    }
    const json = safeJson(error);
    if (json && json !== '{}') return new Error(json);
  }
  return new Error(fallback);
}

// A signal aborted without a reason of its own carries the platform's AbortError;
// the caller's text says more than that.
export function cancellationError(signal, fallback) {
  const reason = signal?.reason;
  if (reason === undefined || reason?.name === 'AbortError') return new Error(fallback);
  return toGatewayError(reason, fallback);
}

export function errorText(error) {
  if (error instanceof Error) return error.message;
  return typeof error === 'string' ? error : '';
}

function safeJson(value) {
  try {
    return JSON.stringify(value);
  } catch {
    return '';
  }
}
