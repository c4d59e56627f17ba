// A failure that is answered to the client as "<type>.error" {message}.
export class RequestError extends Error {}

export function fail(message) {
  throw new RequestError(message);
}

export function objectOf(value) {
  return value && typeof value === "object" && !Array.isArray(value) ? value : {};
}

export function textOf(payload, key) {
  const value = objectOf(payload)[key];
  return typeof value === "string" && value.trim() !== "" ? value.trim() : null;
}

export function requireText(payload, key) {
  return textOf(payload, key) ?? fail(`${key} is required`);
}

export function oneOf(value, allowed, what) {
  return allowed.includes(value) ? value : fail(`Unknown ${what}: ${String(value)}`);
}
