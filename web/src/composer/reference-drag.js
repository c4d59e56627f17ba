// Dragging a conversation from the sidebar onto the composer, by HTML drag and drop or by a
// pointer drag (which also works where the web view gives HTML drags no data).

import { defaultAgentIcon, renderAgentIcon } from '../icons/index.js';
import { safeColor } from '../sidebar/color.js';
import { escapeHtml } from '../util/format.js';
import { parseSessionReferencePayload, SESSION_REFERENCE_MIME, serializeSessionReference } from './references.js';

const POINTER_THRESHOLD_PX = 6;
const GHOST_OFFSET_PX = 12;
const NO_DRAG_TARGETS = 'button, input, .agent-session-actions, .agent-menu-dropdown';

function ownerOf(reference, state) {
  const owner = state.sessionOwners.get(reference.sessionId)
    ?? (reference.sessionId.startsWith('user-agent:') ? reference.sessionId.slice('user-agent:'.length) : undefined);
  return owner ? state.entities.find((entity) => entity?.id === owner) ?? null : null;
}

export function referenceIcon(reference, state, size = 14) {
  let icon = 'tabler:message-chatbot';
  let color = null;
  if (state.cloudChatroomBySession?.has(reference.sessionId)) {
    icon = defaultAgentIcon;
  } else {
    const owner = ownerOf(reference, state);
    if (owner) {
      icon = owner.kind === 'project' ? 'tabler:folder' : owner.icon || defaultAgentIcon;
      color = safeColor(owner.color);
    }
  }
  const style = color ? ` style="color: ${escapeHtml(color)}"` : '';
  return `<span class="session-reference-chip-icon"${style}>${renderAgentIcon(icon, size)}</span>`;
}

export class SessionReferenceDrags {
  constructor(composer) {
    this.composer = composer;
    this.active = null;
    this.pointer = null;
    this.htmlDepth = 0;
    this.swallowClick = false;
    this.onBlur = () => this.endPointerDrag();
    window.addEventListener('blur', this.onBlur);
    this.wireDropTarget();
  }

  dispose() {
    window.removeEventListener('blur', this.onBlur);
    this.endPointerDrag();
  }

  isDragging() {
    return Boolean(this.active);
  }

  get container() {
    return this.composer.elements.container;
  }

  makeDraggable(element, reference) {
    element.draggable = true;
    element.addEventListener('dragstart', (event) => {
      if (event.target.closest?.(NO_DRAG_TARGETS) || !event.dataTransfer) return;
      this.active = reference;
      event.dataTransfer.effectAllowed = 'copy';
      event.dataTransfer.setData(SESSION_REFERENCE_MIME, serializeSessionReference(reference));
      element.classList.add('session-reference-dragging');
    });
    element.addEventListener('dragend', () => {
      this.active = null;
      element.classList.remove('session-reference-dragging');
      this.clearDropMarks();
    });
    element.addEventListener('pointerdown', (event) => this.pressed(event, element, reference));
    element.addEventListener('click', (event) => {
      if (!this.swallowClick) return;
      this.swallowClick = false;
      event.preventDefault();
      event.stopPropagation();
    }, true);
  }

  // ---- the composer as drop target of HTML drags

  wireDropTarget() {
    const container = this.container;
    const accepts = (event) => this.active && [...(event.dataTransfer?.types ?? [])].includes(SESSION_REFERENCE_MIME)
      && this.composer.acceptsDrops();
    container.addEventListener('dragenter', (event) => {
      if (!accepts(event)) return;
      this.htmlDepth += 1;
      container.classList.add('session-reference-drag-over');
    });
    container.addEventListener('dragleave', () => {
      if (!this.active) return;
      this.htmlDepth = Math.max(0, this.htmlDepth - 1);
      if (this.htmlDepth === 0) container.classList.remove('session-reference-drag-over');
    });
    container.addEventListener('dragover', (event) => {
      if (!accepts(event)) return;
      event.preventDefault();
      event.dataTransfer.dropEffect = 'copy';
    });
    container.addEventListener('drop', (event) => {
      if (!accepts(event)) return;
      const parsed = parseSessionReferencePayload(event.dataTransfer.getData(SESSION_REFERENCE_MIME));
      const reference = this.active;
      this.clearDropMarks();
      if (parsed && parsed.sessionId === reference.sessionId) this.composer.addSessionReference(reference);
    });
  }

  clearDropMarks() {
    this.htmlDepth = 0;
    this.container.classList.remove('session-reference-drag-over');
  }

  // ---- pointer drags

  pressed(event, element, reference) {
    if (event.button !== 0 || event.pointerType === 'touch' || event.target.closest?.(NO_DRAG_TARGETS)) return;
    this.endPointerDrag();
    element.setPointerCapture?.(event.pointerId);
    element.draggable = false;
    const drag = { element, reference, pointerId: event.pointerId, startX: event.clientX, startY: event.clientY, ghost: null, releases: [] };
    const on = (type, handler) => {
      element.addEventListener(type, handler);
      drag.releases.push(() => element.removeEventListener(type, handler));
    };
    on('pointermove', (move) => this.moved(drag, move));
    on('pointerup', (up) => this.released(drag, up));
    on('pointercancel', () => this.endPointerDrag());
    this.pointer = drag;
  }

  moved(drag, event) {
    if (!drag.ghost) {
      if (Math.hypot(event.clientX - drag.startX, event.clientY - drag.startY) < POINTER_THRESHOLD_PX) return;
      this.startPointerDrag(drag);
    }
    drag.ghost.style.transform = `translate(${event.clientX + GHOST_OFFSET_PX}px, ${event.clientY + GHOST_OFFSET_PX}px)`;
    const over = this.isOverComposer(event);
    this.container.classList.toggle('session-reference-drag-over', over);
    drag.ghost.classList.toggle('can-drop', over);
  }

  startPointerDrag(drag) {
    this.active = drag.reference;
    drag.element.classList.add('session-reference-dragging');
    document.body.classList.add('session-reference-pointer-dragging');
    const ghost = document.createElement('div');
    ghost.className = 'session-reference-drag-ghost';
    ghost.innerHTML = `${referenceIcon(drag.reference, this.composer.state)}<span>${escapeHtml(drag.reference.title)}</span>`;
    document.body.appendChild(ghost);
    drag.ghost = ghost;
  }

  isOverComposer(event) {
    const target = document.elementFromPoint?.(event.clientX, event.clientY);
    return Boolean(target && this.container.contains(target)) && this.composer.acceptsDrops();
  }

  released(drag, event) {
    const wasActive = Boolean(drag.ghost);
    const over = wasActive && this.isOverComposer(event);
    const { reference } = drag;
    this.endPointerDrag();
    if (!wasActive) return;
    this.swallowClick = true;
    if (over) this.composer.addSessionReference(reference);
  }

  endPointerDrag() {
    const drag = this.pointer;
    if (!drag) return;
    this.pointer = null;
    drag.releases.forEach((release) => release());
    drag.element.releasePointerCapture?.(drag.pointerId);
    drag.element.draggable = true;
    drag.element.classList.remove('session-reference-dragging');
    drag.ghost?.remove();
    document.body.classList.remove('session-reference-pointer-dragging');
    this.container.classList.remove('session-reference-drag-over');
    if (drag.ghost) this.active = null;
  }
}
