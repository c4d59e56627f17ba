// Field rules of the configuration pages: shell-like word splitting for MCP arguments and
// environment, and whole numbers held to the range their control states.
// Each rule answers { value } or { error: translation key, args } and never throws.

const NEEDS_QUOTES = /[\s"'\\]/;

// Words separated by white space; '…' is literal, "…" takes \" and \\, a backslash outside
// quotes takes the next character as it is.
export function splitWords(text) {
  const words = [];
  let word = null;
  let quote = null;
  const source = String(text ?? '');
  for (let index = 0; index < source.length; index += 1) {
    const char = source[index];
    if (quote === "'") {
      if (char === "'") quote = null;
      else word += char;
    } else if (quote === '"') {
      if (char === '"') quote = null;
      else if (char === '\\' && (source[index + 1] === '"' || source[index + 1] === '\\')) word += source[++index];
      else word += char;
    } else if (/\s/.test(char)) {
      if (word !== null) words.push(word);
      word = null;
    } else if (char === "'" || char === '"') {
      quote = char;
      word ??= '';
    } else if (char === '\\' && index + 1 < source.length) {
      word = (word ?? '') + source[++index];
    } else {
      word = (word ?? '') + char;
    }
  }
  if (quote) return { error: 'mcp.unclosed_quote' };
  if (word !== null) words.push(word);
  return { value: words };
}

export function quoteWord(word) {
  const text = String(word);
  if (text !== '' && !NEEDS_QUOTES.test(text)) return text;
  return `"${text.replace(/[\\"]/g, (char) => `\\${char}`)}"`;
}

export function joinWords(words) {
  return (Array.isArray(words) ? words : []).map(quoteWord).join(' ');
}

// name=value words; the name ends at the first "=", the value keeps any later "=".
export function parseEnvironment(text) {
  const split = splitWords(text);
  if (split.error) return split;
  const env = {};
  for (const word of split.value) {
    const cut = word.indexOf('=');
    if (cut <= 0) return { error: 'mcp.env_invalid', args: [word] };
    env[word.slice(0, cut)] = word.slice(cut + 1);
  }
  return { value: env };
}

export function formatEnvironment(env) {
  if (!env || typeof env !== 'object') return '';
  return Object.entries(env).map(([name, value]) => quoteWord(`${name}=${value ?? ''}`)).join(' ');
}

// A number from a field's text, rounded to `decimals` places and held to [min, max]; an
// empty field is refused.
export function boundedNumber(text, { min = -Infinity, max = Infinity, decimals = 0 } = {}) {
  const trimmed = String(text ?? '').trim();
  if (trimmed === '') return { error: 'settings.number_required' };
  const number = Number(trimmed);
  if (!Number.isFinite(number)) return { error: 'settings.number_invalid' };
  const scale = 10 ** decimals;
  return { value: Math.min(max, Math.max(min, Math.round(number * scale) / scale)) };
}

export function wholeNumber(text, { min, max } = {}) {
  return boundedNumber(text, { min, max });
}

// A time of day written HH:MM, two digits each.
export function clockTime(text) {
  const trimmed = String(text ?? '').trim();
  return /^([01]\d|2[0-3]):[0-5]\d$/.test(trimmed) ? { value: trimmed } : { error: 'settings.time_invalid' };
}
