// Secrets are never written to disk: not to the frame log, not to the saved state.
const SECRET_KEY_ENDINGS = [
  "password", "passphrase", "secret", "token", "apikey",
  "authorization", "cookie", "credential", "credentials", "privatekey",
];
const LONG_TEXT = 64 * 1024;

const REDACTED = "[redacted]";

function isSecretKey(key) {
  const compact = key.toLowerCase().replace(/[^a-z0-9]/g, "");
  return SECRET_KEY_ENDINGS.some((ending) => compact.endsWith(ending));
}

export function redactSecrets(value) {
  if (Array.isArray(value)) return value.map(redactSecrets);
  if (!value || typeof value !== "object") return value;
  return Object.fromEntries(
    Object.entries(value).map(([key, inner]) => [key, redactEntry(key, inner)]),
  );
}

function redactEntry(key, value) {
  if (isSecretKey(key) && typeof value === "string" && value !== "") return REDACTED;
  return redactSecrets(value);
}

// Keeps the frame log readable when pages send audio or canvas snapshots.
export function shortenLongTexts(value) {
  if (typeof value === "string" && value.length > LONG_TEXT) {
    return `${value.slice(0, 256)}…(${value.length} characters)`;
  }
  if (Array.isArray(value)) return value.map(shortenLongTexts);
  if (!value || typeof value !== "object") return value;
  return Object.fromEntries(Object.entries(value).map(([key, inner]) => [key, shortenLongTexts(inner)]));
}
