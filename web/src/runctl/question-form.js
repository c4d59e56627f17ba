// The shared form of clarification and plan questions: one question at a time, its answers
// kept in a draft that outlives the form.

import { t } from '../i18n/index.js';
import { button, element } from './dom.js';
import { firstUnansweredIndex, isOptional, isQuestionAnswered, isUserInputComplete } from './work-state.js';

const ADVANCE_MS = 160;

// options: request, draft ({answers, questionIndex, busy, error}), title, submitLabel,
// cancelLabel (no cancel button without it), onSubmit, onCancel.
export function createQuestionForm(root, options) {
  const { request, draft } = options;
  const questions = Array.isArray(request.questions) ? request.questions : [];
  draft.answers ??= {};
  let form = null;
  let shownIndex = -1;
  let advanceTimer = null;
  let controls = {};

  const currentIndex = () => {
    const index = Number.isInteger(draft.questionIndex) ? draft.questionIndex : firstUnansweredIndex(questions, draft);
    return Math.min(Math.max(index, 0), Math.max(questions.length - 1, 0));
  };
  const answerOf = (question) => {
    draft.answers[question.id] ??= { optionIds: [], other: '' };
    return draft.answers[question.id];
  };
  const isLast = () => shownIndex >= questions.length - 1;

  function moveTo(index) {
    clearTimeout(advanceTimer);
    advanceTimer = null;
    draft.questionIndex = index;
    build();
  }

  function primaryEnabled() {
    if (draft.busy) return false;
    if (isLast()) return isUserInputComplete(request, draft);
    const question = questions[shownIndex];
    return Boolean(question) && (isOptional(question) || isQuestionAnswered(question, draft));
  }

  function refresh() {
    if (!form) return;
    controls.primary.disabled = !primaryEnabled();
    if (controls.previous) controls.previous.disabled = Boolean(draft.busy);
    if (controls.cancel) controls.cancel.disabled = Boolean(draft.busy);
    form.querySelectorAll('input').forEach((input) => { input.disabled = Boolean(draft.busy); });
    controls.error.textContent = draft.error ?? '';
    controls.error.hidden = !draft.error;
  }

  function onPrimary() {
    if (!primaryEnabled()) return;
    if (isLast()) options.onSubmit?.();
    else moveTo(shownIndex + 1);
  }

  function choose(question, optionId, checked) {
    const answer = answerOf(question);
    if (question.kind === 'single') {
      answer.optionIds = [optionId];
      answer.other = '';
      if (controls.other) controls.other.value = '';
      refresh();
      if (!isLast()) {
        const from = shownIndex;
        clearTimeout(advanceTimer);
        advanceTimer = setTimeout(() => { if (shownIndex === from) moveTo(from + 1); }, ADVANCE_MS);
      }
      return;
    }
    const chosen = new Set(answer.optionIds);
    if (checked) chosen.add(optionId);
    else chosen.delete(optionId);
    answer.optionIds = [...chosen];
    refresh();
  }

  function typeOther(question, value) {
    const answer = answerOf(question);
    answer.other = value;
    if (question.kind === 'single' && value.trim()) {
      answer.optionIds = [];
      controls.list.querySelectorAll('input').forEach((input) => { input.checked = false; });
    }
    refresh();
  }

  function optionRow(question, option, name) {
    const label = element('label', 'plan-option');
    const input = document.createElement('input');
    input.type = question.kind === 'single' ? 'radio' : 'checkbox';
    input.name = name;
    input.value = String(option.id);
    input.checked = answerOf(question).optionIds.includes(option.id);
    input.addEventListener('change', () => choose(question, option.id, input.checked));
    const text = element('span', 'plan-option-text');
    text.append(element('span', 'plan-option-label', String(option.label ?? option.id)));
    if (option.recommended) text.append(element('span', 'plan-option-badge', t('plan.recommended')));
    if (option.description) text.append(element('span', 'plan-option-description', String(option.description)));
    label.append(input, text);
    return label;
  }

  function questionFieldset(question) {
    const fieldset = element('fieldset', 'plan-question');
    fieldset.dataset.questionId = String(question.id);
    const legend = element('legend', 'plan-question-prompt', String(question.prompt ?? ''));
    if (!isOptional(question)) legend.append(element('span', 'plan-question-required', t('plan.required')));
    const list = element('div', 'plan-option-list');
    list.setAttribute('role', question.kind === 'single' ? 'radiogroup' : 'group');
    const name = `plan-question-${request.id}-${question.id}`;
    for (const option of question.options ?? []) list.append(optionRow(question, option, name));
    fieldset.append(legend, list);
    controls.list = list;
    controls.other = null;
    if (question.allowOther !== false) {
      const other = element('input', 'plan-other-input');
      other.type = 'text';
      other.placeholder = t('plan.other_placeholder');
      other.setAttribute('aria-label', t('plan.other_aria', String(question.prompt ?? '')));
      other.value = answerOf(question).other ?? '';
      other.addEventListener('input', () => typeOther(question, other.value));
      fieldset.append(other);
      controls.other = other;
    }
    return fieldset;
  }

  function onKeyDown(event) {
    if (event.key !== 'Enter') return;
    event.stopPropagation();
    if (event.isComposing || event.keyCode === 229) return;
    event.preventDefault();
    if (event.target?.tagName === 'BUTTON') return;
    onPrimary();
  }

  function build() {
    shownIndex = currentIndex();
    const question = questions[shownIndex];
    const next = element('form', 'plan-question-form');
    next.dataset.requestId = String(request.id);
    next.addEventListener('submit', (event) => event.preventDefault());
    next.addEventListener('keydown', onKeyDown);
    const header = element('div', 'plan-interaction-header');
    header.append(element('div', 'plan-interaction-title', options.title));
    header.append(element('div', 'plan-question-progress', t('plan.question_progress', shownIndex + 1, questions.length)));
    next.append(header);
    controls = {};
    if (question) next.append(questionFieldset(question));
    controls.error = element('div', 'plan-interaction-error');
    controls.error.setAttribute('role', 'alert');
    const actions = element('div', 'plan-interaction-actions');
    if (options.cancelLabel) {
      controls.cancel = button('plan-action-btn plan-cancel-btn', options.cancelLabel, () => options.onCancel?.());
      actions.append(controls.cancel);
    }
    if (shownIndex > 0) {
      controls.previous = button('plan-action-btn plan-previous-btn', t('plan.previous_question'), () => moveTo(shownIndex - 1));
      actions.append(controls.previous);
    }
    controls.primary = button('plan-action-btn plan-primary-btn is-primary', isLast() ? options.submitLabel : t('plan.next_question'), onPrimary);
    actions.append(controls.primary);
    next.append(controls.error, actions);
    if (form?.isConnected) form.replaceWith(next);
    else root.append(next);
    form = next;
    refresh();
    focusAnswer();
  }

  function focusAnswer() {
    const inputs = [...form.querySelectorAll('.plan-option-list input')];
    const target = inputs.find((input) => input.checked)
      ?? (controls.other?.value ? controls.other : null)
      ?? inputs[0] ?? controls.other;
    target?.focus({ preventScroll: true });
  }

  build();
  return {
    get element() { return form; },
    update() {
      if (currentIndex() !== shownIndex) build();
      else refresh();
    },
    dispose() {
      clearTimeout(advanceTimer);
      advanceTimer = null;
      form?.remove();
      form = null;
    },
  };
}
