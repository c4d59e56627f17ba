// The terminal pane's emulator settings: its colours stay dark in both application themes.

export const emulatorOptions = {
  cursorBlink: true,
  fontSize: 13,
  fontFamily: 'Cascadia Code, Consolas, Menlo, monospace',
  scrollback: 5000,
  allowProposedApi: false,
  theme: { background: '#16181d', foreground: '#e4e7ed', cursor: '#b6c2ff', selectionBackground: '#465377' },
};
