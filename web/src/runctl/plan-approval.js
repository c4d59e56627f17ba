// The approval form of a plan revision: execute, revise with an instruction, or save for later.

import { t } from '../i18n/index.js';
import { button, element } from './dom.js';

const CHOICES = [
  ['execute', 'plan.execute_now', true],
  ['revise', 'plan.revise', false],
  ['save', 'plan.save_for_later', false],
];
const PRIMARY_LABELS = { execute: 'plan.start_execution', revise: 'plan.submit_revision', save: 'plan.save_only' };

// draft: {choice, instruction}, kept by the caller per plan revision. onPrimary(choice,
// instruction) and onCancel() return promises; the form is disabled while one runs.
export function createPlanApprovalForm(root, { plan, draft, onPrimary, onCancel }) {
  let busy = false;
  const form = element('form', 'plan-approval-form');
  form.dataset.planId = String(plan.id);
  form.dataset.revision = String(plan.revision);
  form.addEventListener('submit', (event) => event.preventDefault());
  const header = element('div', 'plan-interaction-header');
  header.append(element('div', 'plan-interaction-title', t('plan.approval_ready', plan.revision)));
  header.append(element('div', 'plan-interaction-subtitle', t('plan.execution_confirmation')));
  const fieldset = element('fieldset', 'plan-question');
  const legend = element('legend', 'plan-question-prompt', t('plan.execute_question'));
  legend.append(element('span', 'plan-question-required', t('plan.required')));
  const list = element('div', 'plan-option-list');
  list.setAttribute('role', 'radiogroup');
  const radios = CHOICES.map(([value, key, recommended]) => {
    const label = element('label', 'plan-option');
    const input = document.createElement('input');
    input.type = 'radio';
    input.name = `plan-approval-${plan.id}-${plan.revision}`;
    input.value = value;
    input.checked = draft.choice === value;
    input.addEventListener('change', () => {
      draft.choice = value;
      refresh();
      if (value === 'revise') instruction.focus();
    });
    const text = element('span', 'plan-option-text');
    text.append(element('span', 'plan-option-label', t(key)));
    if (recommended) text.append(element('span', 'plan-option-badge', t('plan.recommended')));
    label.append(input, text);
    list.append(label);
    return input;
  });
  const instruction = element('textarea', 'plan-revision-input');
  instruction.rows = 2;
  instruction.placeholder = t('plan.revision_placeholder');
  instruction.value = draft.instruction ?? '';
  instruction.addEventListener('input', () => {
    draft.instruction = instruction.value;
    refresh();
  });
  instruction.addEventListener('keydown', (event) => event.stopPropagation());
  fieldset.append(legend, list, instruction);
  const actions = element('div', 'plan-interaction-actions');
  const cancel = button('plan-action-btn plan-cancel-btn', t('plan.cancel'), () => run(onCancel));
  const primary = button('plan-action-btn plan-primary-btn is-primary', '', () => run(() => onPrimary(draft.choice, (draft.instruction ?? '').trim())));
  actions.append(cancel, primary);
  form.append(header, fieldset, actions);
  root.append(form);

  function primaryReady() {
    if (!draft.choice) return false;
    return draft.choice !== 'revise' || Boolean((draft.instruction ?? '').trim());
  }

  function refresh() {
    instruction.hidden = draft.choice !== 'revise';
    primary.textContent = t(PRIMARY_LABELS[draft.choice] ?? 'plan.confirm_selection');
    primary.disabled = busy || !primaryReady();
    cancel.disabled = busy;
    instruction.disabled = busy;
    radios.forEach((radio) => { radio.disabled = busy; });
  }

  async function run(action) {
    if (busy) return;
    busy = true;
    refresh();
    try {
      await action();
    } finally {
      busy = false;
      if (form.isConnected) refresh();
    }
  }

  refresh();
  return {
    element: form,
    planKey: `${plan.id}:${plan.revision}`,
    dispose() { form.remove(); },
  };
}
