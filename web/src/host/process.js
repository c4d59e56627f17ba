import { invoke } from './invoke.js';

export const exit = (code = 0) => invoke('process.exit', { code });
export const relaunch = () => invoke('process.restart');
