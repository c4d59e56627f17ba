// What the entity editor sends: "agents.create" omits empty optional texts, "agents.update"
// sends cleared rules and prompts as empty texts so they really clear.

import { splitFolders } from './folders.js';

const trimmed = (value) => String(value ?? '').trim();

function withText(target, key, value) {
  if (value) target[key] = value;
  return target;
}

// values: {kind, name, description, color, icon, systemPrompt, rules, folders}
export function entityRequest(editingId, values) {
  const project = values.kind === 'project';
  const common = { name: trimmed(values.name) };
  withText(common, 'description', trimmed(values.description));
  withText(common, 'color', trimmed(values.color));
  const { workspace, extraWorkspaces } = splitFolders(values.folders ?? []);
  if (editingId) {
    const updates = { ...common };
    if (project) Object.assign(updates, { workspace, extraWorkspaces, defaultRules: trimmed(values.rules) });
    else Object.assign(withText(updates, 'icon', trimmed(values.icon)), { systemPrompt: trimmed(values.systemPrompt) });
    return { type: 'agents.update', payload: { agentId: editingId, updates } };
  }
  const payload = { id: '', kind: project ? 'project' : 'agent', ...common };
  if (project) {
    Object.assign(payload, { workspace, extraWorkspaces });
    withText(payload, 'defaultRules', trimmed(values.rules));
  } else {
    withText(payload, 'icon', trimmed(values.icon));
    withText(payload, 'systemPrompt', trimmed(values.systemPrompt));
  }
  return { type: 'agents.create', payload };
}
