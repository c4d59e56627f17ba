// Mounts the run controls on the main page: the goal strip, the plan and clarification
// panels above the composer row and the work-mode select among the composer's controls.

import './runctl.css';
import { t } from '../i18n/index.js';
import { setStatus } from '../shell/status.js';
import { showConfirm } from '../shell/confirm.js';
import { element } from './dom.js';
import { RunControls } from './run-controls.js';
import { WORK_MODES } from './work-state.js';

export { RunControls } from './run-controls.js';
export { createQuestionForm } from './question-form.js';
export { playCompletionSound, signalCompletion } from './completion.js';

function interactionSection(id) {
  const section = element('section', 'plan-interaction');
  section.id = id;
  section.hidden = true;
  return section;
}

function goalStripElement() {
  const strip = element('div', 'follow-up-queue goal-strip');
  strip.id = 'goal-strip';
  strip.hidden = true;
  strip.setAttribute('aria-live', 'polite');
  return strip;
}

function workModeControl(root, inputRow) {
  const label = element('label', 'work-mode-control');
  label.id = 'work-mode-control';
  label.append(element('span', 'visually-hidden', t('plan.mode_label')));
  label.querySelector('span').dataset.i18n = 'plan.mode_label';
  label.title = t('plan.mode_label');
  const select = element('select', 'work-mode-select');
  select.id = 'work-mode-select';
  for (const mode of WORK_MODES) {
    const option = element('option', '', t(`plan.mode_${mode}`));
    option.value = mode;
    select.append(option);
  }
  label.append(select);
  let controls = root.querySelector('.input-mode-controls');
  if (!controls) {
    controls = element('div', 'input-mode-controls');
    inputRow.insertBefore(controls, root.getElementById('send-btn'));
  }
  controls.prepend(label);
  return select;
}

// Builds the markup the controls live in, where the page does not hold it yet.
function controlElements(root) {
  const container = root.querySelector('.input-container');
  const inputRow = container.querySelector('.input-row');
  const goalStrip = root.getElementById('goal-strip') ?? goalStripElement();
  if (!goalStrip.isConnected) {
    const owner = root.getElementById('session-owner-control');
    container.insertBefore(goalStrip, root.getElementById('follow-up-queue') ?? owner?.nextSibling ?? container.firstChild);
  }
  const anchor = root.getElementById('attachment-preview') ?? inputRow;
  const planPanel = root.getElementById('plan-interaction') ?? interactionSection('plan-interaction');
  const userInputPanel = root.getElementById('user-input-interaction') ?? interactionSection('user-input-interaction');
  if (!planPanel.isConnected) container.insertBefore(planPanel, anchor);
  if (!userInputPanel.isConnected) container.insertBefore(userInputPanel, anchor);
  const select = root.getElementById('work-mode-select') ?? workModeControl(root, inputRow);
  return { container, inputRow, goalStrip, planPanel, userInputPanel, select };
}

// conversation: what mountConversation returned.
export function mountRunControls(root, { client, state, conversation }) {
  const elements = controlElements(root);
  const controls = new RunControls({
    client, state, runtime: conversation.runtime, messages: conversation.messageList, elements, setStatus, showConfirm,
  });
  const onFrame = (frame) => controls.handleWorkStateFrame(frame);
  client.addMessageHandler(onFrame);
  const onChange = () => controls.changeWorkMode(elements.select.value);
  elements.select.addEventListener('change', onChange);
  const onLocale = () => {
    controls.renderWorkMode();
    controls.renderGoalStrip();
    controls.closePlanForm();
    controls.userInputPanel.dispose();
    controls.refreshInteractionPanels();
  };
  document.addEventListener('locale-changed', onLocale);
  const onSelect = () => controls.syncSession();
  document.addEventListener('kestrine:select-session', onSelect);
  controls.syncSession();
  return {
    controls,
    dispose() {
      client.removeMessageHandler(onFrame);
      elements.select.removeEventListener('change', onChange);
      document.removeEventListener('locale-changed', onLocale);
      document.removeEventListener('kestrine:select-session', onSelect);
    },
  };
}
