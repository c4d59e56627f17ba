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
    const bytes = Buffer.byteLength(JSON.stringify(memories));
    return { enabled: store.data.memoryEnabled !== false, totalCount: memories.length, dbSizeBytes: bytes, vectorDim: 384, embeddingModel: "stand-in-keywords" };
  },
  "memory.list": (payload, { store }) => {
    const page = positive(payload?.page, 1);
    const pageSize = positive(payload?.pageSize, 20);
    const items = store.data.memory.slice((page - 1) * pageSize, page * pageSize);
    return { items, total: store.data.memory.length, page, pageSize };
  },
  "memory.search": (payload, { store }) => {
    // Keyword match only; the score is the share of the query's words found.
    const words = (textOf(payload, "query") ?? "").toLowerCase().split(/\s+/).filter(Boolean);
    const scored = store.data.memory
      .map((memory) => {
        const content = memory.content.toLowerCase();
        return { ...memory, score: words.length ? words.filter((word) => content.includes(word)).length / words.length : 0 };
      })
      .filter((memory) => memory.score > 0)
      .sort((a, b) => b.score - a.score);
    return { items: scored.slice(0, positive(payload?.limit, 10)) };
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
    const { available, cards, lastRunDate, config } = store.data.distillation;
    const count = (layer) => cards.filter((card) => card.layer === layer).length;
    return {
      available: available !== false,
      microCount: count("Micro"),
      miniCount: count("Mini"),
      macroCount: count("Macro"),
      topicCount: new Set(cards.map((card) => card.topicId).filter(Boolean)).size,
      scheduler: { enabled: config.enabled === true, isRunning: false, isInWindow: false, nextWindow: `${config.startTime}-${config.endTime}`, lastRunDate },
      config,
    };
  },
  "distillation.graph": (payload, { store }) => ({
    nodes: store.data.distillation.cards.map((card) => ({ id: card.id, label: card.topicTitle ?? card.summary, layer: card.layer })),
    edges: [],
  }),
  "distillation.config.update": (payload, { store }) => {
    Object.assign(store.data.distillation.config, objectOf(payload));
    store.changed();
    return { success: true, config: store.data.distillation.config };
  },
  "distillation.trigger": (payload, { store }) => {
    store.data.distillation.lastRunDate = new Date().toISOString().slice(0, 10);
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
