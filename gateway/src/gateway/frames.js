import { randomUUID } from "node:crypto";

// A frame leaves out `id` and `payload` when it has none.
export function makeFrame(type, payload, id) {
  const frame = { type };
  if (id !== undefined && id !== null) frame.id = id;
  if (payload !== undefined) frame.payload = payload;
  return frame;
}

export function newId() {
  return randomUUID();
}
