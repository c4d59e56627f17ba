// The right-click menu of a listing row. At most one is open on the page; it counts as
// an overlay of the side panel while it is open.

import { acquirePanelOverlay, releasePanelOverlay } from '../overlay.js';

const EDGE_MARGIN = 8;

let openMenu = null;

export function closeContextMenu() {
  if (!openMenu) return;
  const { element, onDocumentClick, onKeyDown } = openMenu;
  openMenu = null;
  document.removeEventListener('click', onDocumentClick);
  document.removeEventListener('keydown', onKeyDown);
  element.remove();
  releasePanelOverlay();
}

function menuItem({ label, run }) {
  const button = document.createElement('button');
  button.type = 'button';
  button.className = 'panel-add-item';
  button.setAttribute('role', 'menuitem');
  button.textContent = label;
  button.addEventListener('click', () => run());
  return button;
}

function place(element, x, y) {
  const { width, height } = element.getBoundingClientRect();
  const left = Math.max(EDGE_MARGIN, Math.min(x, window.innerWidth - width - EDGE_MARGIN));
  const top = Math.max(EDGE_MARGIN, Math.min(y, window.innerHeight - height - EDGE_MARGIN));
  element.style.left = `${left}px`;
  element.style.top = `${top}px`;
}

// items: [{label, run}]; (x, y) is the pointer position in the window.
export function openContextMenu(items, x, y) {
  closeContextMenu();
  const element = document.createElement('div');
  element.className = 'panel-add-menu file-context-menu';
  element.setAttribute('role', 'menu');
  element.append(...items.map(menuItem));
  element.style.visibility = 'hidden';
  document.body.appendChild(element);
  place(element, x, y);
  element.style.visibility = '';
  // Item clicks run their action first; the click then reaches the document and closes.
  const onDocumentClick = () => closeContextMenu();
  const onKeyDown = (event) => {
    if (event.key === 'Escape') closeContextMenu();
  };
  document.addEventListener('click', onDocumentClick);
  document.addEventListener('keydown', onKeyDown);
  openMenu = { element, onDocumentClick, onKeyDown };
  acquirePanelOverlay();
}
