// Shell output on its way into the emulator. A data event counts as taken only once the
// emulator has parsed it: the host keeps a message in flight until its delivery settles and
// holds the shell back while too much is in flight, so a flood waits in the shell instead of
// piling up in the emulator's write buffer (which drops input past 50 MB).

export class OutputFlow {
  constructor(terminal) {
    this.terminal = terminal;
    this.unparsed = new Set();
  }

  // Resolves once the emulator has parsed `bytes`.
  write(bytes) {
    return new Promise((resolve) => {
      this.unparsed.add(resolve);
      this.terminal.write(bytes, () => {
        this.unparsed.delete(resolve);
        resolve();
      });
    });
  }

  // A disposed emulator never reports its pending writes parsed: settle them, so that the
  // host does not count them in flight for good.
  release() {
    for (const resolve of this.unparsed) resolve();
    this.unparsed.clear();
  }
}
