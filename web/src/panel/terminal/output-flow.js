// Shell output on its way into the emulator.
// - A data event counts as taken only once the emulator has parsed it: the host keeps a
//   message in flight until its delivery settles and holds the shell back while too much is
//   in flight, so a flood waits in the shell instead of piling up in the emulator's write
//   buffer (which drops input past 50 MB).
// - Events that arrive while the emulator parses are joined and written together when it is
//   done: the emulator's work after each write (layout reads, redraw requests) then runs once
//   per batch instead of once per event.

// Large enough to make the per-write work rare, small enough to keep one parse step short.
export const WRITE_BYTES = 128 * 1024;

function joined(chunks) {
  if (chunks.length === 1) return chunks[0];
  const bytes = new Uint8Array(chunks.reduce((size, chunk) => size + chunk.length, 0));
  let offset = 0;
  for (const chunk of chunks) {
    bytes.set(chunk, offset);
    offset += chunk.length;
  }
  return bytes;
}

export class OutputFlow {
  constructor(terminal) {
    this.terminal = terminal;
    this.queued = [];
    this.unparsed = [];
    this.writing = false;
  }

  // Resolves once the emulator has parsed `bytes`.
  write(bytes) {
    return new Promise((resolve) => {
      this.queued.push(bytes);
      this.unparsed.push(resolve);
      if (!this.writing) this.flush();
    });
  }

  flush() {
    const chunks = this.queued;
    const settled = this.unparsed.length;  // the earlier batches are settled
    this.queued = [];
    this.writing = true;
    const writes = [];
    for (let first = 0; first < chunks.length;) {
      let last = first;
      let size = chunks[first].length;
      while (last + 1 < chunks.length && size + chunks[last + 1].length <= WRITE_BYTES) size += chunks[++last].length;
      writes.push(joined(chunks.slice(first, last + 1)));
      first = last + 1;
    }
    writes.forEach((bytes, index) => {
      this.terminal.write(bytes, index < writes.length - 1 ? undefined : () => this.parsed(settled));
    });
  }

  parsed(count) {
    for (const resolve of this.unparsed.splice(0, count)) resolve();
    this.writing = false;
    if (this.queued.length) this.flush();
  }

  // Drops what is not written yet and settles every open event: a disposed emulator never
  // reports its writes parsed, and the host must not count them in flight for good.
  release() {
    for (const resolve of this.unparsed.splice(0)) resolve();
    this.queued = [];
  }
}
