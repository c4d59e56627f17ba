// Ordering of the sidebar's entities: pins, the manual order, sections and their sort modes.

export const SECTION_IDS = ['pinned', 'projects', 'agents'];

const DEFAULT_SORT = { pinned: 'manual', projects: 'newest', agents: 'manual' };

export const isProject = (entity) => entity?.kind === 'project';

function positions(ids) {
  const map = new Map();
  ids.forEach((id, index) => { if (!map.has(id)) map.set(id, index); });
  return map;
}

export function sortEntities(entities, manualOrder, pinnedIds) {
  const pinned = positions(pinnedIds);
  const manual = positions(manualOrder);
  const original = new Map(entities.map((entity, index) => [entity, index]));
  return [...entities].sort((a, b) => {
    const aPinned = pinned.has(a.id);
    const bPinned = pinned.has(b.id);
    if (aPinned !== bPinned) return aPinned ? -1 : 1;
    const aManual = manual.has(a.id);
    const bManual = manual.has(b.id);
    if (aManual !== bManual) return aManual ? -1 : 1;
    if (aManual) return manual.get(a.id) - manual.get(b.id);
    if (aPinned) return pinned.get(a.id) - pinned.get(b.id);
    return original.get(a) - original.get(b);
  });
}

const sessionTime = (session) => Number(session?.updatedAt ?? session?.createdAt) || 0;

export function latestActivity(entity, sessions = []) {
  const latest = sessions.reduce((max, session) => Math.max(max, sessionTime(session)), 0);
  if (latest) return latest;
  return Math.max(Number(entity?.updatedAt) || 0, Number(entity?.createdAt) || 0);
}

// Newest first by `updatedAt`, a session without it counting its `createdAt`.
export function sortSessions(sessions) {
  return [...sessions].sort((a, b) => sessionTime(b) - sessionTime(a));
}

export function sectionOf(entity, pinnedIds) {
  if (pinnedIds.includes(entity.id)) return 'pinned';
  return isProject(entity) ? 'projects' : 'agents';
}

export const sortModeOf = (section, modes) => modes[section] ?? DEFAULT_SORT[section];

// [{id, mode, entities}] in the order pinned, projects, agents; empty sections left out.
export function groupSidebarSections(ordered, pinnedIds, modes, sessionsOf) {
  const groups = new Map(SECTION_IDS.map((id) => [id, []]));
  for (const entity of ordered) groups.get(sectionOf(entity, pinnedIds)).push(entity);
  return SECTION_IDS.filter((id) => groups.get(id).length > 0).map((id) => {
    const mode = sortModeOf(id, modes);
    let list = groups.get(id);
    if (mode === 'newest') {
      const activity = new Map(list.map((entity) => [entity.id, latestActivity(entity, sessionsOf(entity.id))]));
      list = [...list].sort((a, b) => activity.get(b.id) - activity.get(a.id));
    }
    return { id, mode, entities: list };
  });
}

// The pin list after toggling one entity and, when it was pinned now, the new manual order.
export function togglePin(entities, manualOrder, pinnedIds, entityId) {
  if (pinnedIds.includes(entityId)) return { pinned: pinnedIds.filter((id) => id !== entityId), order: null };
  const pinned = [entityId, ...pinnedIds.filter((id) => id !== entityId)];
  const rest = sortEntities(entities, manualOrder, pinned).map((entity) => entity.id).filter((id) => id !== entityId);
  return { pinned, order: [entityId, ...rest] };
}

export function moveId(ids, sourceId, targetId, before) {
  const list = ids.filter((id) => id !== sourceId);
  const index = list.indexOf(targetId);
  if (index < 0) return [...ids];
  list.splice(before ? index : index + 1, 0, sourceId);
  return list;
}

// Puts the section's new order into the places its ids take in the full list.
export function applySubsetOrder(fullIds, sectionIds) {
  const members = new Set(sectionIds);
  let next = 0;
  return fullIds.map((id) => (members.has(id) ? sectionIds[next++] : id));
}
