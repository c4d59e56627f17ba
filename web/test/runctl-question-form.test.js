// The question form of clarifications and plan questions, and the answers it sends.
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { setLocale } from '../src/i18n/index.js';
import { createQuestionForm } from '../src/runctl/question-form.js';
import { planInputAnswers, submissionFor, userInputAnswers } from '../src/runctl/work-state.js';

beforeAll(() => setLocale('en'));

const option = (id, extra = {}) => ({ id, label: `Label ${id}`, description: `About ${id}`, ...extra });
const question = (id, extra = {}) => ({ id, prompt: `Question ${id}?`, kind: 'single', options: [option('a'), option('b')], ...extra });
const request = (questions) => ({ id: 'req-1', updatedAt: 1, questions });

let root;
beforeEach(() => {
  document.body.innerHTML = '<section id="panel"></section><textarea id="composer"></textarea>';
  root = document.getElementById('panel');
});
afterEach(() => vi.useRealTimers());

const legend = () => root.querySelector('.plan-question legend').textContent;
const primary = () => root.querySelector('.plan-primary-btn');
const choose = (value) => {
  const input = root.querySelector(`.plan-option-list input[value="${value}"]`);
  input.checked = !input.checked || input.type === 'radio';
  input.dispatchEvent(new Event('change'));
};
const typeOther = (text) => {
  const input = root.querySelector('.plan-other-input');
  input.value = text;
  input.dispatchEvent(new Event('input'));
};

describe('question form', () => {
  it('moves on 160 ms after a single choice, and on the last question waits for the submit', () => {
    vi.useFakeTimers();
    const onSubmit = vi.fn();
    const draft = {};
    createQuestionForm(root, { request: request([question('q1'), question('q2'), question('q3')]), draft, title: 'T', submitLabel: 'Send', onSubmit });
    expect(root.querySelector('.plan-question-progress').textContent).toBe('Question 1 of 3');
    choose('a');
    vi.advanceTimersByTime(159);
    expect(legend()).toMatch(/^Question q1\?/);
    vi.advanceTimersByTime(1);
    expect(legend()).toMatch(/^Question q2\?/);
    expect(draft.questionIndex).toBe(1);
    choose('b');
    vi.advanceTimersByTime(200);
    choose('a');
    vi.advanceTimersByTime(500);
    expect(legend()).toMatch(/^Question q3\?/);
    expect(primary().textContent).toBe('Send');
    expect(onSubmit).not.toHaveBeenCalled();
    primary().click();
    expect(onSubmit).toHaveBeenCalledTimes(1);
  });

  it('keeps the primary button disabled until required questions are answered; an optional one may stay empty', () => {
    const draft = {};
    const form = createQuestionForm(root, {
      request: request([question('q1', { required: false }), question('q2', { allowOther: false })]),
      draft, title: 'T', submitLabel: 'Send', cancelLabel: 'Cancel',
    });
    expect(legend()).toBe('Question q2? · Required');
    expect(root.querySelector('.plan-other-input')).toBeNull();
    expect(primary().disabled).toBe(true);
    choose('b');
    expect(primary().disabled).toBe(false);
    draft.busy = true;
    form.update();
    expect(primary().disabled).toBe(true);
    expect(root.querySelector('.plan-cancel-btn').disabled).toBe(true);
    draft.busy = false;
    draft.error = 'Gateway not connected';
    form.update();
    expect(root.querySelector('.plan-interaction-error').textContent).toBe('Gateway not connected');
  });

  it('clears the chosen option when a free text is typed on a single-choice question', () => {
    const draft = {};
    createQuestionForm(root, { request: request([question('q1')]), draft, title: 'T', submitLabel: 'Send' });
    choose('a');
    typeOther('my own');
    expect(draft.answers.q1).toEqual({ optionIds: [], other: 'my own' });
    expect(root.querySelector('.plan-option-list input:checked')).toBeNull();
  });

  it('shows gateway texts as text and keeps Enter away from the composer', () => {
    const onSubmit = vi.fn();
    const hostile = question('q1', { prompt: '<img src=x onerror=alert(1)>', options: [option('a', { label: '<b>bold</b>', recommended: true })] });
    createQuestionForm(root, { request: request([hostile]), draft: {}, title: '<i>t</i>', submitLabel: 'Send', onSubmit });
    expect(root.querySelector('img, b, i')).toBeNull();
    expect(legend()).toContain('<img src=x onerror=alert(1)>');
    expect(root.querySelector('.plan-option-label').textContent).toBe('<b>bold</b>');
    expect(root.querySelector('.plan-option-badge').textContent).toBe('Recommended');
    const reached = vi.fn();
    document.addEventListener('keydown', reached);
    typeOther('typed');
    const composing = new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, isComposing: true });
    root.querySelector('.plan-other-input').dispatchEvent(composing);
    expect(onSubmit).not.toHaveBeenCalled();
    root.querySelector('.plan-other-input').dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
    expect(onSubmit).toHaveBeenCalledTimes(1);
    expect(reached).not.toHaveBeenCalled();
    document.removeEventListener('keydown', reached);
  });

  it('opens on the first unanswered required question of a kept draft', () => {
    const draft = { answers: { q1: { optionIds: ['a'], other: '' } } };
    createQuestionForm(root, { request: request([question('q1'), question('q2')]), draft, title: 'T', submitLabel: 'Send' });
    expect(legend()).toMatch(/^Question q2\?/);
    expect(document.activeElement).toBe(root.querySelector('.plan-option-list input[value="a"]'));
  });
});

describe('answers', () => {
  const multi = question('m', { kind: 'multiple', options: [option('x'), option('y')] });
  const single = question('s');

  it.each([
    ['single choice with a free text sends only the text', single, { optionIds: ['a'], other: '  mine ' }, { questionId: 's', optionIds: [], other: 'mine' }],
    ['single choice keeps one offered option', single, { optionIds: ['zz', 'b', 'a'], other: ' ' }, { questionId: 's', optionIds: ['b'] }],
    ['multiple choice keeps options beside the text', multi, { optionIds: ['y', 'x', 'y'], other: 'mine' }, { questionId: 'm', optionIds: ['y', 'x'], other: 'mine' }],
    ['a free text the question does not allow is dropped', question('n', { allowOther: false }), { optionIds: [], other: 'mine' }, { questionId: 'n', optionIds: [] }],
  ])('%s', (_, asked, answer, expected) => {
    expect(userInputAnswers(request([asked]), { answers: { [asked.id]: answer } })).toEqual([expected]);
  });

  it('plan answers keep every offered option once and the trimmed text', () => {
    const draft = { answers: { s: { optionIds: ['a', 'a', 'gone'], other: ' also ' } } };
    expect(planInputAnswers(request([single]), draft)).toEqual([{ questionId: 's', optionIds: ['a'], other: 'also' }]);
  });

  it('reuses the submission id while the answers stay the same, in any option order', () => {
    let next = 0;
    const newId = () => `id-${(next += 1)}`;
    const draft = {};
    const asked = request([multi]);
    const first = submissionFor(draft, userInputAnswers(asked, { answers: { m: { optionIds: ['x', 'y'] } } }), newId);
    const again = submissionFor(draft, userInputAnswers(asked, { answers: { m: { optionIds: ['y', 'x'] } } }), newId);
    const changed = submissionFor(draft, userInputAnswers(asked, { answers: { m: { optionIds: ['x'] } } }), newId);
    expect([first, again, changed]).toEqual(['id-1', 'id-1', 'id-2']);
  });
});
