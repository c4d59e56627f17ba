// The goal strip above the composer: status chip, round progress, actions and the note.

import { t } from '../i18n/index.js';
import { button, element } from './dom.js';

// Draws the view model of goalViewModel into the strip; onAction(action, goalId).
export function drawGoalStrip(strip, view, onAction) {
  const header = element('div', 'follow-up-queue-header goal-strip-header');
  header.append(element('span', 'follow-up-queue-title', t('goal.strip_title')));
  header.append(element('span', `goal-strip-chip is-${view.status}`, t(view.statusKey)));
  header.append(element('span', 'goal-strip-progress', t('goal.round_progress', view.round, view.maxRounds, view.passed, view.total)));
  const actions = element('span', 'goal-strip-actions');
  const names = view.active ? view.actions : [...view.actions, 'dismiss'];
  for (const action of names) {
    const node = button(`follow-up-queue-action ${action === 'cancel' ? 'is-danger' : 'is-primary'}`, t(`goal.${action}`), () => onAction(action, view.goalId));
    node.dataset.goalAction = action;
    node.dataset.goalId = String(view.goalId);
    actions.append(node);
  }
  header.append(actions);
  const text = element('div', 'goal-strip-text', view.title);
  text.title = view.title;
  strip.replaceChildren(header, text);
  if (view.noteKey) strip.append(element('div', 'goal-strip-note', t(view.noteKey)));
}
