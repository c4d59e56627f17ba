// Reordering entity cards by dragging them within their section.

import { applySubsetOrder, moveId } from './order.js';

const START_DISTANCE = 6;
const NOT_A_HANDLE = '.agent-card-actions, .agent-menu-dropdown, button, input';

// onDrop(fullOrder, section) stores the order; orderedIds() is the full `sortEntities` order.
export function bindCardReorder(list, { orderedIds, onDrop }) {
  let drag = null;
  let swallowClick = false;

  const cards = () => [...list.querySelectorAll('.local-agent-card[data-agent-id]')].filter((card) => !card.classList.contains('conn-agent-card'));
  const clearMarks = () => list.querySelectorAll('.agent-drop-before, .agent-drop-after')
    .forEach((node) => node.classList.remove('agent-drop-before', 'agent-drop-after'));

  function end() {
    if (!drag) return;
    drag.card.classList.remove('dragging');
    list.classList.remove('agent-reordering');
    clearMarks();
    drag = null;
  }

  list.addEventListener('pointerdown', (event) => {
    const card = event.target.closest('.local-agent-card[data-agent-id]');
    if (!card || card.classList.contains('conn-agent-card') || event.button !== 0 || event.pointerType !== 'mouse') return;
    if (event.target.closest(NOT_A_HANDLE)) return;
    const section = card.dataset.sidebarSection;
    drag = {
      card, section, pinned: card.dataset.pinned, x: event.clientX, y: event.clientY, active: false, target: null,
      sectionIds: cards().filter((item) => item.dataset.sidebarSection === section).map((item) => item.dataset.agentId),
      fullIds: orderedIds(),
    };
    card.setPointerCapture?.(event.pointerId);
  });

  list.addEventListener('pointermove', (event) => {
    if (!drag) return;
    if (!drag.active) {
      if (Math.hypot(event.clientX - drag.x, event.clientY - drag.y) < START_DISTANCE) return;
      drag.active = true;
      list.classList.add('agent-reordering');
      drag.card.classList.add('dragging');
    }
    clearMarks();
    drag.target = null;
    const under = document.elementFromPoint(event.clientX, event.clientY)?.closest('.local-agent-card[data-agent-id]');
    if (!under || under === drag.card || under.dataset.sidebarSection !== drag.section || under.dataset.pinned !== drag.pinned) return;
    const box = under.getBoundingClientRect();
    const before = event.clientY < box.top + box.height / 2;
    under.classList.add(before ? 'agent-drop-before' : 'agent-drop-after');
    drag.target = { id: under.dataset.agentId, before };
  });

  list.addEventListener('pointerup', () => {
    if (!drag) return;
    const { active, target, sectionIds, fullIds, card, section } = drag;
    end();
    if (!active) return;
    swallowClick = true;
    setTimeout(() => { swallowClick = false; }, 0);
    if (!target) return;
    const sectionOrder = moveId(sectionIds, card.dataset.agentId, target.id, target.before);
    onDrop(applySubsetOrder(fullIds, sectionOrder), section);
  });
  list.addEventListener('pointercancel', end);
  return { swallowsClick: () => swallowClick };
}
