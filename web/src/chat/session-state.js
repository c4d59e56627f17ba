// Page-wide conversation state shared by the chat modules.

export const conversationState = {
  currentSession: null,
  selectedAgentId: null,
  // Agent and project records, and which of them owns each session.
  entities: [],
  sessionOwners: new Map(),
  // Agent or project id -> {revision, entity}: local updates newer than the last list load.
  entityOverrides: new Map(),
  entityRevision: 0,
  selectionGeneration: 0,
  runningSessions: new Set(),
  unreadSessions: new Set(),
  // Sessions whose progress shows live in the open view; whose progress waits for its end;
  // in which another source started a run.
  streamingSessions: new Set(),
  suppressedProgressSessions: new Set(),
  externalSessions: new Set(),
  activeCloudChatroom: null,
  routerActive: false,
  emptySessions: new Set(),
  nonEmptySessions: new Set(),
  nextGeneration() {
    this.selectionGeneration += 1;
    return this.selectionGeneration;
  },
  // A session once known to hold messages is never marked empty again.
  setSessionEmpty(sessionId, empty) {
    if (!sessionId || (empty && this.nonEmptySessions.has(sessionId))) return;
    (empty ? this.emptySessions : this.nonEmptySessions).add(sessionId);
    (empty ? this.nonEmptySessions : this.emptySessions).delete(sessionId);
  },
  markNonEmpty(sessionId) {
    this.setSessionEmpty(sessionId, false);
  },
};
