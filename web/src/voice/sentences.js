// Cutting streamed reply text into sentences to speak.

export const MIN_SENTENCE_LEN = 6;
export const MAX_BUFFER_LEN = 150;
const HARD_ENDS = /[。！？；\n]/;
const SOFT_ENDS = /[.!?]\s/;

// Lengths count characters, not UTF-16 units, so a cut never splits an emoji's surrogate pair.
const characterCount = (text) => Array.from(text).length;

// The string offset just after the first `count` characters of `text` (its length when shorter).
function offsetAfter(text, count) {
  let offset = 0;
  for (let index = 0; index < count && offset < text.length; index += 1) offset += text.codePointAt(offset) > 0xffff ? 2 : 1;
  return offset;
}

// The string index just after the end of the first sentence found at or after `from`, or -1.
export function sentenceEnd(text, from = 0) {
  const rest = text.slice(from);
  const hard = rest.search(HARD_ENDS);
  if (hard >= 0) return from + hard + 1;
  const soft = rest.search(SOFT_ENDS);
  if (soft >= 0) return from + soft + 2;
  if (characterCount(text) <= MAX_BUFFER_LEN) return -1;
  const limit = offsetAfter(text, MAX_BUFFER_LEN);
  const head = text.slice(0, offsetAfter(text, MAX_BUFFER_LEN + 1));
  const cut = Math.max(head.lastIndexOf('，'), head.lastIndexOf(' '));
  return cut > 0 && cut >= from ? cut + 1 : Math.max(limit, from + offsetAfter(text.slice(from), 1));
}

// Takes the finished sentences off the buffer. A piece shorter than MIN_SENTENCE_LEN is
// joined with the sentence after it rather than holding back everything behind it.
export function takeSentences(buffer) {
  const sentences = [];
  let text = buffer;
  let from = 0;
  for (;;) {
    const end = sentenceEnd(text, from);
    if (end < 0) break;
    const sentence = text.slice(0, end).trim();
    if (!sentence) {
      text = text.slice(end);
      from = 0;
      continue;
    }
    if (characterCount(sentence) < MIN_SENTENCE_LEN) {
      from = end;
      continue;
    }
    sentences.push(sentence);
    text = text.slice(end);
    from = 0;
  }
  return { sentences, rest: text };
}
