import { invoke } from './invoke.js';

export const getVersion = () => invoke('app.version');
export const getName = () => invoke('app.name');
export const getIdentifier = () => invoke('app.identifier');
