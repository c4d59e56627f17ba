// The memory, evolution and import areas' parts of the main window's start-up.

import { open as openDialog } from '../host/index.js';
import { initEvolutionUi } from '../evolution/evolution-page.js';
import { initConversationImport } from '../imports/import-card.js';
import { setNativeConfirm } from './confirm.js';
import { loadMemoryPage, setMemoryClient, wireMemoryPage } from './memory-page.js';

let client = null;

// Module start: the pages' controls are wired once the settings view is built.
// onImported(): conversations were imported, so the sidebar's lists have changed.
export function mountMemoryAreas({ onImported }) {
  wireMemoryPage();
  const pickers = { pickDirectory: (options) => openDialog({ directory: true, multiple: false, ...options }) };
  const detach = initConversationImport({
    getClient: () => client,
    onImported,
    pickDirectory: (options) => pickers.pickDirectory(options),
  });
  // Tests answer the native questions and the directory picker through these.
  return {
    loadMemoryPage,
    setNativeConfirm,
    setDirectoryPicker(picker) { pickers.pickDirectory = picker; },
    detachImport: detach,
  };
}

export function startMemoryAreas(gateway) {
  client = gateway;
  setMemoryClient(gateway);
  initEvolutionUi(gateway);
}
