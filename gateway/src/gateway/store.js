import { existsSync, readFileSync, renameSync, writeFileSync } from "node:fs";
import { freshState, STATE_VERSION } from "./seed.js";

// The stand-in's memory, saved whole to one JSON file after every change.
export class Store {
  static open(file) {
    return new Store(file, loadState(file));
  }

  constructor(file, data) {
    this.file = file;
    this.data = data;
    this.dirty = false;
  }

  changed() {
    if (this.dirty) return;
    this.dirty = true;
    setImmediate(() => this.flush());
  }

  // Synchronous, so a reply that reports a change is only sent once the change is on disk.
  flush() {
    if (!this.dirty) return;
    this.dirty = false;
    const temporary = `${this.file}.tmp`;
    try {
      writeFileSync(temporary, JSON.stringify(this.data));
      renameSync(temporary, this.file);
    } catch (error) {
      console.error(`[stand-in] cannot save ${this.file}: ${error.message}`);
    }
  }
}

function loadState(file) {
  if (!existsSync(file)) return freshState();
  try {
    const loaded = JSON.parse(readFileSync(file, "utf8"));
    if (loaded?.version !== STATE_VERSION) throw new Error(`unknown state version ${loaded?.version}`);
    return { ...freshState(), ...loaded };
  } catch (error) {
    const aside = `${file}.unreadable-${Date.now()}`;
    console.error(`[stand-in] ${file} is unreadable (${error.message}); moved aside to ${aside}`);
    renameSync(file, aside);
    return freshState();
  }
}
