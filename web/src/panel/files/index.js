// The files pane kind of the side panel: a small browser of the conversation's project
// folders, one remembered folder per pane and workspace.

import { t } from '../../i18n/index.js';
import { filesPaneIcon } from '../icons.js';
import { FilesPane } from './files-pane.js';
import { rememberedFolder } from './stored-folder.js';
import { folderTabTitle } from './tab-title.js';
import './files-pane.css';

// Pane id -> the folder the pane lists now; feeds the tab text.
const listedFolders = new Map();

export function createFilesPaneProvider({ workspace, initialDirectory } = {}) {
  const currentWorkspace = () => workspace?.()
    || { scopeKey: 'default', directory: initialDirectory?.(), directories: [] };
  const mounted = new WeakMap();

  return {
    kind: 'files',
    icon: filesPaneIcon,
    titleKey: 'panel.pane_files',
    singleton: false,
    title(pane) {
      const folder = listedFolders.get(pane.id) ?? rememberedFolder(pane.id, currentWorkspace());
      return folder ? folderTabTitle(folder) : t('panel.pane_files');
    },
    mount(body, pane) {
      const view = new FilesPane(body, pane, { workspace: currentWorkspace, folders: listedFolders });
      mounted.set(body, () => view.dispose());
    },
    unmount(body, pane) {
      mounted.get(body)?.();
      mounted.delete(body);
      listedFolders.delete(pane.id);
      body.replaceChildren();
    },
  };
}
