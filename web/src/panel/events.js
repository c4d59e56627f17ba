// Page events between the side panel and its panes.

// A pane's tab text may have changed.
export const PANE_TITLE_CHANGED = 'kestrine:pane-title-changed';
// The open conversation's project folders changed.
export const PANEL_WORKSPACE_CHANGED = 'kestrine:panel-workspace-changed';
