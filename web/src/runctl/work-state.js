// The gateway's per-session work state as the page reads it: work modes, plans, goals and
// clarification requests, and the answers built from a question form's draft.

export const WORK_MODES = ['normal', 'plan', 'goal'];
const ACTIVE_GOAL = new Set(['deriving', 'running', 'pausing', 'paused']);
const RUNNING_GOAL = new Set(['deriving', 'running', 'pausing']);

const isObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);
const nonBlank = (value) => typeof value === 'string' && value.trim() !== '';

export const isGoalActive = (goal) => ACTIVE_GOAL.has(goal?.status);
export const isGoalRunning = (goal) => RUNNING_GOAL.has(goal?.status);
export const normalizeWorkMode = (mode) => (mode === 'plan' || mode === 'goal' ? mode : 'normal');

export function isWorkStateFrame(payload) {
  return isObject(payload) && nonBlank(payload.sessionId) && WORK_MODES.includes(payload.mode);
}

export function pendingClarification(state) {
  const request = state?.pendingUserInput;
  return isObject(request) && request.status === 'pending' ? request : null;
}

export function isSameUserInputRequest(state, request) {
  const pending = pendingClarification(state);
  return Boolean(pending && request && pending.id === request.id);
}

const goalActions = (status, hasReport) => {
  if (status === 'running' || status === 'deriving') return ['pause', 'cancel'];
  if (status === 'pausing') return ['cancel'];
  if (status === 'paused') return ['resume', 'cancel'];
  return hasReport ? ['view_report'] : [];
};

function goalNoteKey(goal) {
  if (goal.status === 'pausing') return 'goal.note_pausing';
  if (goal.status === 'paused' && goal.pauseReason === 'gateway_restart') return 'goal.paused_restart_note';
  if (goal.status === 'paused' && goal.pauseReason === 'stopped_by_user') return 'goal.paused_stopped_note';
  if (goal.status === 'stopped' && nonBlank(goal.stopReason)) return `goal.stop_reason.${goal.stopReason}`;
  return undefined;
}

export function goalViewModel(goal) {
  const rounds = Array.isArray(goal.rounds) ? goal.rounds : [];
  const last = rounds.at(-1);
  const view = {
    goalId: goal.id,
    title: String(goal.goal ?? ''),
    statusKey: `goal.status.${goal.status}`,
    status: goal.status,
    active: isGoalActive(goal),
    round: Number.isFinite(last?.round) ? last.round : 0,
    maxRounds: goal.budget?.maxRounds ?? 0,
    passed: Array.isArray(goal.bestPassedCriteria) ? goal.bestPassedCriteria.length : 0,
    total: Array.isArray(goal.criteria) ? goal.criteria.length : 0,
    actions: goalActions(goal.status, nonBlank(goal.finalReport)),
    roundRunning: last?.status === 'running',
  };
  const noteKey = goalNoteKey(goal);
  if (noteKey) view.noteKey = noteKey;
  if (nonBlank(goal.stopReason)) view.stopReason = goal.stopReason;
  return view;
}

export function planDocumentPreview(state) {
  const plan = state?.plan;
  if (!isObject(plan) || !nonBlank(state.planFilePath)) return null;
  const revisions = Array.isArray(plan.revisions) ? plan.revisions : [];
  const entry = revisions.find((revision) => revision?.revision === plan.revision) ?? revisions.at(-1);
  if (!entry) return null;
  return {
    id: `plan-preview-${plan.id}-${entry.revision}`,
    planId: plan.id,
    revision: entry.revision,
    createdAt: entry.createdAt,
    markdown: String(entry.markdown ?? ''),
    filePath: state.planFilePath,
  };
}

export function planPreviewMessage(preview, turnId) {
  const metadata = { kind: 'plan_document_preview', planDocumentPreview: true, planId: preview.planId, planRevision: preview.revision, planFilePath: preview.filePath };
  if (turnId) metadata.turnId = turnId;
  return { id: preview.id, role: 'assistant', content: preview.markdown, createdAt: preview.createdAt, metadata };
}

export function goalReportMessage(goal) {
  return {
    id: `goal-report-${goal.id}`,
    role: 'assistant',
    content: String(goal.finalReport),
    createdAt: goal.updatedAt,
    metadata: { kind: 'goal_final_report', goalId: goal.id },
  };
}

// ---- answers of a question form

const answerOf = (draft, question) => draft?.answers?.[question.id] ?? { optionIds: [], other: '' };

function otherText(question, answer) {
  if (question.allowOther === false) return '';
  return typeof answer.other === 'string' ? answer.other.trim() : '';
}

export function isQuestionAnswered(question, draft) {
  const answer = answerOf(draft, question);
  const offered = new Set((question.options ?? []).map((option) => option.id));
  return (answer.optionIds ?? []).some((id) => offered.has(id)) || otherText(question, answer) !== '';
}

export const isOptional = (question) => question.required === false;

export function isUserInputComplete(request, draft) {
  const questions = Array.isArray(request?.questions) ? request.questions : [];
  return questions.length > 0 && questions.every((question) => isOptional(question) || isQuestionAnswered(question, draft));
}

export function firstUnansweredIndex(questions, draft) {
  const index = questions.findIndex((question) => !isOptional(question) && !isQuestionAnswered(question, draft));
  return index === -1 ? Math.max(questions.length - 1, 0) : index;
}

// Only offered option ids, each once; a single-choice answer keeps one option or the free text.
export function userInputAnswers(request, draft) {
  return (request?.questions ?? []).map((question) => {
    const answer = answerOf(draft, question);
    const offered = new Set((question.options ?? []).map((option) => option.id));
    let optionIds = [...new Set((answer.optionIds ?? []).filter((id) => offered.has(id)))];
    const other = otherText(question, answer);
    if (question.kind === 'single') optionIds = other ? [] : optionIds.slice(0, 1);
    const entry = { questionId: question.id, optionIds };
    if (other) entry.other = other;
    return entry;
  });
}

export function answersFingerprint(answers) {
  return JSON.stringify(answers.map((answer) => [answer.questionId, [...answer.optionIds].sort(), answer.other ?? '']));
}

// A retried submit of the same answers keeps its submission id.
export function submissionFor(draft, answers, newId) {
  const fingerprint = answersFingerprint(answers);
  if (draft.submission?.fingerprint !== fingerprint) draft.submission = { fingerprint, id: newId() };
  return draft.submission.id;
}

// Plan questions send every offered option id once and the trimmed free text when given.
export function planInputAnswers(request, draft) {
  return (request?.questions ?? []).map((question) => {
    const answer = answerOf(draft, question);
    const offered = new Set((question.options ?? []).map((option) => option.id));
    const entry = { questionId: question.id, optionIds: [...new Set((answer.optionIds ?? []).filter((id) => offered.has(id)))] };
    const other = otherText(question, answer);
    if (other) entry.other = other;
    return entry;
  });
}
