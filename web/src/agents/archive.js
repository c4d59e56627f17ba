// Archiving an agent or project from its card menu.

import { t } from '../i18n/index.js';
import { showConfirm } from '../shell/confirm.js';
import * as prefs from '../sidebar/prefs.js';

export function archiveRefusal(entity) {
  const name = entity.name || entity.id;
  if (entity.default === true || entity.id === 'main') return t('agent.default_archive_forbidden', name);
  if (entity.locked === true) return t('agent.builtin_archive_forbidden', name);
  return null;
}

function forgetEntity(sidebar, state, entityId) {
  sidebar.lastSessionByAgent.delete(entityId);
  for (const session of sidebar.sessionsOf(entityId)) state.sessionOwners.delete(session.id);
  sidebar.sessionsByAgent.delete(entityId);
  if (sidebar.collapsed.delete(entityId)) prefs.writeCollapsed(sidebar.collapsed);
}

// deps: client, state, sidebar (Sidebar), confirm (showConfirm by default).
export async function archiveEntity({ client, state, sidebar, confirm = showConfirm }, entityId) {
  const entity = state.entities.find((item) => item.id === entityId);
  if (!entity || !client) return;
  const refusal = archiveRefusal(entity);
  if (refusal) {
    await confirm(refusal);
    return;
  }
  const kind = entity.kind === 'project' ? t('agent.type_project') : 'Agent';
  if (!(await confirm(t('agent.confirm_archive', kind, entity.name || entity.id)))) return;
  try {
    await client.archiveAgent(entityId);
    forgetEntity(sidebar, state, entityId);
    if (state.selectedAgentId === entityId) {
      state.selectedAgentId = null;
      const remaining = state.entities.filter((item) => item.id !== entityId);
      const next = remaining.find((item) => item.default === true) ?? remaining[0];
      if (next) await sidebar.switchToAgent(next.id);
    }
    await sidebar.loadAgents({ autoSelect: false });
  } catch (error) {
    console.error('[Agents] Archiving the entity failed:', error);
    await confirm(t('agent.archive_failed', error?.message ?? String(error)));
  }
}
