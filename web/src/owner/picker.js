// The searchable owner menu over the hidden owner select: it lists the select's options and
// changes the select, whose "change" event does the work.

import { renderAgentIcon } from '../icons/index.js';
import { element, textElement } from '../util/dom.js';
import { folderIcon } from './icons.js';

function optionIcon(option, size) {
  const icon = element('span', 'session-owner-option-icon');
  icon.innerHTML = option.dataset.ownerKind === 'project' ? folderIcon(size) : renderAgentIcon(option.dataset.ownerIcon, size);
  return icon;
}

export function createOwnerPicker(parts, onCreate) {
  const { root, trigger, label, select, menu, search, options, empty, createButton, defaultButton } = parts;
  let open = false;

  const ownerOptions = () => [...select.options].filter((option) => option.dataset.ownerKind !== 'assistant');
  const nameOf = (option) => option.dataset.ownerName || option.textContent;
  const selectedOption = () => select.options[select.selectedIndex] ?? null;

  function matching() {
    const query = search.value.trim().toLocaleLowerCase();
    return ownerOptions().filter((option) => !query || nameOf(option).toLocaleLowerCase().includes(query));
  }

  function rebuildList() {
    const list = matching();
    options.replaceChildren(...list.map((option) => {
      const selected = option.value === select.value;
      const button = element('button', `session-owner-option${selected ? ' is-selected' : ''}`, {
        type: 'button', 'data-owner-value': option.value, title: nameOf(option), 'aria-pressed': String(selected),
      });
      button.disabled = select.disabled;
      button.append(optionIcon(option, 18), textElement('span', 'session-owner-option-name', nameOf(option)),
        textElement('span', 'session-owner-check', selected ? '✓' : ''));
      return button;
    }));
    empty.classList.toggle('hidden', list.length > 0);
    const assistantSelected = select.value === '';
    defaultButton.classList.toggle('is-selected', assistantSelected);
    const check = defaultButton.querySelector('.session-owner-check');
    if (check) check.textContent = assistantSelected ? '✓' : '';
    createButton.disabled = select.disabled;
    defaultButton.disabled = select.disabled;
  }

  function setOpen(value) {
    open = value;
    menu.classList.toggle('hidden', !open);
    trigger.setAttribute('aria-expanded', String(open));
  }

  function close() {
    if (open) setOpen(false);
  }

  function sync() {
    const option = selectedOption();
    label.textContent = option ? nameOf(option) : '';
    trigger.disabled = select.disabled;
    if (trigger.disabled) close();
    rebuildList();
  }

  function openMenu() {
    if (trigger.disabled || root.classList.contains('hidden')) return;
    search.value = '';
    rebuildList();
    setOpen(true);
    queueMicrotask(() => {
      search.focus();
      options.querySelector('.is-selected')?.scrollIntoView?.({ block: 'nearest' });
    });
  }

  function choose(value) {
    if (select.disabled) return;
    if (value === select.value) {
      close();
      trigger.focus();
      return;
    }
    select.value = value;
    sync();
    close();
    select.dispatchEvent(new Event('change', { bubbles: true }));
  }

  function focusables() {
    return [...options.querySelectorAll('button'), createButton, defaultButton].filter((node) => !node.disabled);
  }

  function moveFocus(step, fromField) {
    const list = focusables();
    if (!list.length) return;
    const index = list.indexOf(document.activeElement);
    if (fromField || index < 0) list[step > 0 ? 0 : list.length - 1].focus();
    else list[(index + step + list.length) % list.length].focus();
  }

  trigger.addEventListener('click', () => (open ? close() : openMenu()));
  trigger.addEventListener('keydown', (event) => {
    if (event.key !== 'ArrowDown' && event.key !== 'ArrowUp') return;
    event.preventDefault();
    openMenu();
  });
  search.addEventListener('input', rebuildList);
  menu.addEventListener('keydown', (event) => {
    const inField = event.target === search;
    if (event.key === 'Escape') {
      event.preventDefault();
      close();
      trigger.focus();
    } else if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      moveFocus(event.key === 'ArrowDown' ? 1 : -1, inField);
    } else if (!inField && (event.key === 'Home' || event.key === 'End')) {
      event.preventDefault();
      const list = focusables();
      list[event.key === 'Home' ? 0 : list.length - 1]?.focus();
    } else if (inField && event.key === 'Enter') {
      event.preventDefault();
      const list = matching();
      if (list.length === 1) choose(list[0].value);
    }
  });
  options.addEventListener('click', (event) => {
    const button = event.target.closest('.session-owner-option');
    if (button) choose(button.dataset.ownerValue);
  });
  defaultButton.addEventListener('click', () => choose(''));
  createButton.addEventListener('click', () => {
    close();
    onCreate?.();
  });
  document.addEventListener('pointerdown', (event) => {
    if (open && !root.contains(event.target)) close();
  }, true);
  window.addEventListener('resize', close);
  new MutationObserver(sync).observe(select, { attributes: true, childList: true, subtree: true });
  setOpen(false);
  return { sync, close };
}
