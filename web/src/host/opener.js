import { invoke } from './invoke.js';

export const openUrl = (url) => invoke('opener.open_url', { url });
export const revealItemInDir = (path) => invoke('opener.reveal_item_in_dir', { path });
