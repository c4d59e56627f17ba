import { fail, objectOf, requireText, textOf } from "../errors.js";

// Memories and distilled knowledge cards.

function positive(value, fallback) {
  return Number.isInteger(value) && value > 0 ? value : fallback;
}

function removeById(list, id, what) {
  const index = list.findIndex((entry) => entry.id === id);
  if (index < 0) fail(`${what} not found: ${id}`);
  list.splice(index, 1);
}

export const requests = {
  "memory.stats": (payload, { store }) => {
    const memories = store.data.memory;
    return { total: memories.length, lastUpdated: Math.max(0, ...memories.map((memory) => memory.updatedAt)) || null };
  },
  "memory.list": (payload, { store }) => {
    const page = positive(payload?.page, 1);
    const pageSize = positive(payload?.pageSize, 20);
    const items = store.data.memory.slice((page - 1) * pageSize, page * pageSize);
    return { memories: items, total: store.data.memory.length, page, pageSize };
  },
  "memory.search": (payload, { store }) => {
    const query = (textOf(payload, "query") ?? "").toLowerCase();
    const results = store.data.memory.filter((memory) => memory.content.toLowerCase().includes(query));
    return { results: results.slice(0, positive(payload?.limit, 10)) };
  },
  "memory.delete": (payload, { store }) => {
    removeById(store.data.memory, requireText(payload, "id"), "Memory");
    store.changed();
    return { success: true };
  },
  "memory.clear": (payload, { store }) => {
    store.data.memory = [];
    store.changed();
    return { success: true };
  },
  "distillation.stats": (payload, { store }) => {
    const { cards, lastRunAt, config } = store.data.distillation;
    const layers = {};
    for (const card of cards) layers[card.layer] = (layers[card.layer] ?? 0) + 1;
    return { totalCards: cards.length, layers, lastRunAt, config };
  },
  "distillation.graph": (payload, { store }) => ({
    nodes: store.data.distillation.cards.map((card) => ({ id: card.id, label: card.title, layer: card.layer })),
    edges: [],
  }),
  "distillation.config.update": (payload, { store }) => {
    Object.assign(store.data.distillation.config, objectOf(payload));
    store.changed();
    return { success: true, config: store.data.distillation.config };
  },
  "distillation.trigger": (payload, { store }) => {
    store.data.distillation.lastRunAt = Date.now();
    store.changed();
    return { success: true, started: true };
  },
  "distillation.cards": (payload, { store }) => {
    const layer = textOf(payload, "layer");
    const offset = Number.isInteger(payload?.offset) && payload.offset >= 0 ? payload.offset : 0;
    const cards = store.data.distillation.cards.filter((card) => !layer || card.layer === layer);
    return { cards: cards.slice(offset, offset + positive(payload?.limit, 100)), total: cards.length };
  },
  "distillation.card.delete": (payload, { store }) => {
    removeById(store.data.distillation.cards, requireText(payload, "cardId"), "Card");
    store.changed();
    return { success: true };
  },
};
