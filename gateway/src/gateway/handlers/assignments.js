import { fail, requireText, textOf } from "../errors.js";
import { newId } from "../frames.js";
import { createSession } from "../records.js";

// Routed conversations waiting for an owner. Tests put cards here with "standin.control"
// {assignments}; assigning one opens a conversation under the chosen project or agent.
function cardsOf(store) {
  return store.data.router.assignments ?? [];
}

export function replaceAssignments(store, hub, cards) {
  if (!Array.isArray(cards)) fail("assignments must be a list of cards");
  store.data.router.assignments = cards;
  store.changed();
  hub.broadcast("router.assignments.changed", { count: cards.length });
}

export const requests = {
  "router.assignments.list": (payload, { store }) => ({ cards: cardsOf(store) }),
  "router.assignment.assign": (payload, { store, hub }) => {
    const mappingId = requireText(payload, "mappingId");
    const targetId = requireText(payload, "targetId");
    const card = cardsOf(store).find((item) => item.binding?.mappingId === mappingId) ?? fail(`Assignment not found: ${mappingId}`);
    const target = store.data.agents.find((agent) => agent.id === targetId && !agent.archived) ?? fail(`Agent not found: ${targetId}`);
    const kind = textOf(payload, "targetKind") === "project" ? "project" : "agent";
    if ((target.kind === "project") !== (kind === "project")) fail(`${targetId} is not a ${kind}`);
    const title = card.binding?.channelName || card.platformLabel || "Routed conversation";
    const session = createSession(store, { id: `external:${newId()}`, title, agentId: target.id });
    store.data.messages[session.id] = (card.requests ?? []).map((request) => ({
      id: newId(), role: "user", content: String(request.text ?? ""), createdAt: Date.now(),
      metadata: { senderDisplayName: request.senderDisplayName ?? null },
    }));
    replaceAssignments(store, hub, cardsOf(store).filter((item) => item !== card));
    return { success: true, sessionId: session.id, binding: { ...card.binding, targetId: target.id, state: "assigned" } };
  },
};
