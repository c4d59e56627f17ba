// Who can own a conversation: the default assistant, the projects and the other agents.

import { isProject } from '../sidebar/order.js';

export const ASSISTANT_NAME = 'Kestrine Assistant';

export function findDefaultAssistant(entities) {
  const agents = (entities ?? []).filter((entity) => entity && !isProject(entity));
  const assistant = agents.find((entity) => entity.default === true)
    ?? agents.find((entity) => entity.id === 'main')
    ?? agents.find((entity) => String(entity.name ?? '').trim().toLowerCase() === ASSISTANT_NAME.toLowerCase());
  if (!assistant) throw new Error('Kestrine Assistant is unavailable.');
  return assistant;
}

function option(entity, kind, name) {
  const record = { id: entity.id, name, kind };
  if (entity.icon) record.icon = entity.icon;
  return record;
}

export function listOwnerOptions(entities) {
  const assistant = findDefaultAssistant(entities);
  const list = (entities ?? []).filter(Boolean);
  return [
    option(assistant, 'assistant', assistant.name || ASSISTANT_NAME),
    ...list.filter(isProject).map((entity) => option(entity, 'project', entity.name || entity.id)),
    ...list.filter((entity) => !isProject(entity) && entity.id !== assistant.id)
      .map((entity) => option(entity, 'agent', entity.name || entity.id)),
  ];
}

export function resolveOwner(entities, value) {
  const options = listOwnerOptions(entities);
  if (value === undefined || value === null || value === '') return options[0];
  const found = options.find((item) => item.id === value);
  if (!found) throw new Error('The selected conversation owner is unavailable.');
  return found;
}

export function fillOwnerSelect(select, entities, selectedId, projectLabel = (name) => name, agentLabel = (name) => name) {
  const options = listOwnerOptions(entities);
  const texts = { assistant: (name) => name, project: projectLabel, agent: agentLabel };
  const selectedIndex = Math.max(0, options.findIndex((item) => selectedId && item.id === selectedId));
  select.replaceChildren(...options.map((item, index) => {
    const node = document.createElement('option');
    node.value = item.kind === 'assistant' ? '' : item.id;
    node.textContent = texts[item.kind](item.name);
    node.dataset.ownerId = item.id;
    node.dataset.ownerKind = item.kind;
    node.dataset.ownerName = item.name;
    if (item.icon) node.dataset.ownerIcon = item.icon;
    node.selected = index === selectedIndex;
    return node;
  }));
  const named = options.find((item) => item.kind !== 'assistant' && item.id === selectedId);
  select.value = named ? named.id : '';
  select.dataset.committedValue = select.value;
}
