// A prompt sent from the design canvas ("canvas.prompt"): the designer agent gets it as a
// message of the open conversation.

const DEFAULT_PROMPT = '请读取画布上标注的图片，并根据标注生成或修改图片';

export function findDesignerAgent(entities) {
  const agents = (entities ?? []).filter((entity) => entity && entity.kind !== 'project' && typeof entity.name === 'string');
  return agents.find((agent) => agent.name === '设计师') ?? agents.find((agent) => agent.name.includes('设计')) ?? null;
}

// deps: state (the conversation state), switchAgent(id), composer (with its input element and
// submitComposer), focusWindow().
export async function handleCanvasPrompt({ text } = {}, { state, switchAgent, composer, focusWindow }) {
  const prompt = String(text ?? '').trim() || DEFAULT_PROMPT;
  const designer = findDesignerAgent(state.entities);
  if (designer && designer.id !== state.selectedAgentId) {
    try {
      await switchAgent(designer.id);
    } catch {
      // Staying with the selected agent is the fallback.
    }
  }
  const input = document.getElementById('message-input');
  if (!input || !composer) return;
  input.value = prompt;
  input.dispatchEvent(new Event('input', { bubbles: true }));
  input.focus();
  focusWindow?.();
  composer.submitComposer();
}
