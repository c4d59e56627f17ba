// Per-call channels: the host sends messages for a channel id, in order, while
// (and after) the call that carried the channel runs.

/** @type {Map<number, Channel>} */
const openChannels = new Map();
let lastChannelId = 0;

export class Channel {
  /** @type {(message: any) => void} */
  onmessage = () => {};

  /** @param {(message: any) => void} [onmessage] */
  constructor(onmessage) {
    this.id = ++lastChannelId;
    if (onmessage) this.onmessage = onmessage;
    // Held for the life of the page: the host may keep sending after the call
    // that carried the channel has answered (terminal output, progress).
    openChannels.set(this.id, this);
  }

  // JSON.stringify turns a channel anywhere inside a call's arguments into its wire form.
  toJSON() {
    return { __channel: this.id };
  }
}

/**
 * @param {number} id
 * @returns {Channel | undefined}
 */
export function channelById(id) {
  return openChannels.get(id);
}
