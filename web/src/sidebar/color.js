// Colours from the gateway reach a style only as "#" with 3, 4, 6 or 8 hex digits.

const HEX_COLOR = /^#(?:[0-9a-f]{3}|[0-9a-f]{4}|[0-9a-f]{6}|[0-9a-f]{8})$/i;

export const DEFAULT_TINT = '#737373';

export function safeColor(value) {
  return typeof value === 'string' && HEX_COLOR.test(value.trim()) ? value.trim() : null;
}

// The tint as a six-digit colour followed by the alpha "20"; a short or alpha form is expanded.
export function tintBackground(color) {
  let digits = color.slice(1);
  if (digits.length <= 4) digits = [...digits].map((digit) => digit + digit).join('');
  return `#${digits.slice(0, 6)}20`;
}
