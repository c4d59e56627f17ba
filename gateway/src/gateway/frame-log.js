import { appendFileSync, renameSync, statSync } from "node:fs";
import { redactSecrets, shortenLongTexts } from "./redact.js";

// Past this size the log moves to "<file>.1", so a long-running gateway does not fill the disk.
const ROTATE_BYTES = 16 * 1024 * 1024;

// One JSON line per received frame, so tests can check from outside what the pages sent.
export class FrameLog {
  constructor(file) {
    this.file = file;
    this.broken = false;
    this.size = sizeOf(file);
  }

  record(clientId, frame, text) {
    const entry = frame
      ? { at: Date.now(), client: clientId, frame: shortenLongTexts(redactSecrets(frame)) }
      : { at: Date.now(), client: clientId, text: shortenLongTexts(text) };
    const line = `${JSON.stringify(entry)}\n`;
    const bytes = Buffer.byteLength(line);
    try {
      if (this.size > 0 && this.size + bytes > ROTATE_BYTES) this.rotate();
      appendFileSync(this.file, line);
      this.size += bytes;
    } catch (error) {
      if (!this.broken) console.error(`[stand-in] cannot write the frame log ${this.file}: ${error.message}`);
      this.broken = true;
    }
  }

  rotate() {
    renameSync(this.file, `${this.file}.1`);
    this.size = 0;
  }
}

function sizeOf(file) {
  try {
    return statSync(file).size;
  } catch {
    return 0;
  }
}
