// The emulator the terminal benchmark feeds directly: the pages' own copy, built with the
// pane's own options (the main page already carries the emulator's style sheet).
import { Terminal } from '../../web/node_modules/@xterm/xterm/lib/xterm.mjs';
import { FitAddon } from '../../web/node_modules/@xterm/addon-fit/lib/addon-fit.mjs';
import { emulatorOptions } from '../../web/src/panel/terminal/emulator-options.js';

window.kestrineTerminalBench = { Terminal, FitAddon, emulatorOptions };
