import { setTimeout as sleep } from "node:timers/promises";

// Each fault: whether it acts on the process or on the wire, and what its argument is.
const FAULTS = {
  crash: { kind: "process", arg: "optional-ms" },
  exit0: { kind: "process", arg: "optional-ms" },
  sigkill: { kind: "process", arg: "optional-ms" },
  "non-utf8-stdout": { kind: "process", arg: "none" },
  "non-utf8-stderr": { kind: "process", arg: "none" },
  "flood-stdout": { kind: "process", arg: "bytes" },
  "flood-stderr": { kind: "process", arg: "bytes" },
  "long-line-stdout": { kind: "process", arg: "bytes" },
  "delay-welcome": { kind: "wire", arg: "ms" },
  "ping-first": { kind: "wire", arg: "none" },
  "close-mid-stream": { kind: "wire", arg: "none" },
  "error-reply": { kind: "wire", arg: "type" },
  "refuse-browsers": { kind: "wire", arg: "none" },
};
const FLOOD_LINE_BYTES = 1024;
const WRITE_CHUNK_BYTES = 64 * 1024;
const INVALID_UTF8 = Buffer.from([0xff, 0xfe, 0xc3, 0x28]);

// "name" or "name:arg", several separated by commas.
export function parseFaults(text) {
  if (!text || text.trim() === "" || text.trim() === "none") return [];
  return text.split(",").map((part) => parseFault(part.trim()));
}

function parseFault(text) {
  const separator = text.indexOf(":");
  const name = separator < 0 ? text : text.slice(0, separator);
  const arg = separator < 0 ? null : text.slice(separator + 1);
  const fault = FAULTS[name];
  if (!fault) throw new Error(`unknown fault "${name}"; known: ${Object.keys(FAULTS).join(", ")}`);
  return { name, kind: fault.kind, value: parseArgument(name, fault.arg, arg) };
}

function parseArgument(name, kind, arg) {
  if (kind === "none") {
    if (arg !== null) throw new Error(`fault "${name}" takes no argument`);
    return null;
  }
  if (kind === "type") {
    if (!arg) throw new Error(`fault "${name}" needs a message type, as in ${name}:sessions.list`);
    return arg;
  }
  if (arg === null && kind === "optional-ms") return 0;
  if (!/^\d+$/.test(arg ?? "")) throw new Error(`fault "${name}" needs a whole number, as in ${name}:100`);
  return Number(arg);
}

export class Faults {
  constructor(faults) {
    this.wire = [];
    this.arm(faults);
  }

  // Process faults run once, now; wire faults stay in force until cleared.
  arm(faults) {
    for (const fault of faults) {
      if (fault.kind === "wire") this.wire.push(fault);
      else runProcessFault(fault);
    }
  }

  clearWire() {
    this.wire = [];
  }

  active() {
    return this.wire.map(({ name, value }) => (value === null ? name : `${name}:${value}`));
  }

  welcomeDelayMs() {
    return this.wire.filter((fault) => fault.name === "delay-welcome").reduce((sum, fault) => sum + fault.value, 0);
  }

  pingFirst() {
    return this.has("ping-first");
  }

  closesMidStream() {
    return this.has("close-mid-stream");
  }

  // Connections that carry an Origin (pages in a web view or browser) are refused; the host's
  // bridge and other local programs still get in.
  refusesBrowsers() {
    return this.has("refuse-browsers");
  }

  refusesRequest(type) {
    return this.wire.some((fault) => fault.name === "error-reply" && fault.value === type);
  }

  has(name) {
    return this.wire.some((fault) => fault.name === name);
  }
}

const PROCESS_FAULTS = {
  crash: (ms) => after(ms, () => exitWith(1, "crash")),
  exit0: (ms) => after(ms, () => exitWith(0, "exit0")),
  sigkill: (ms) => after(ms, () => process.kill(process.pid, "SIGKILL")),
  "non-utf8-stdout": () => writeInvalidLine(process.stdout, "non-utf8-stdout"),
  "non-utf8-stderr": () => writeInvalidLine(process.stderr, "non-utf8-stderr"),
  "flood-stdout": (bytes) => flood(process.stdout, bytes, "flood-stdout"),
  "flood-stderr": (bytes) => flood(process.stderr, bytes, "flood-stderr"),
  "long-line-stdout": (bytes) => longLine(process.stdout, bytes),
};

function runProcessFault({ name, value }) {
  PROCESS_FAULTS[name](value).catch((error) => console.error(`[stand-in] fault ${name} failed: ${error.message}`));
}

async function after(ms, action) {
  await sleep(ms);
  action();
}

function exitWith(code, name) {
  console.error(`[stand-in] fault ${name}: exiting with code ${code}`);
  process.exit(code);
}

async function writeInvalidLine(stream, name) {
  stream.write(Buffer.concat([Buffer.from("[stand-in] invalid bytes: "), INVALID_UTF8, Buffer.from("\n")]));
  stream.write(`[stand-in] ${name} done\n`);
}

async function flood(stream, bytes, name) {
  const lines = Math.ceil(bytes / FLOOD_LINE_BYTES);
  const perChunk = WRITE_CHUNK_BYTES / FLOOD_LINE_BYTES;
  for (let first = 0; first < lines; first += perChunk) {
    const count = Math.min(perChunk, lines - first);
    await write(stream, Array.from({ length: count }, (_, index) => floodLine(first + index)).join(""));
  }
  stream.write(`[stand-in] ${name} done: ${lines * FLOOD_LINE_BYTES} bytes\n`);
}

function floodLine(number) {
  const head = `[stand-in] flood line ${String(number).padStart(8, "0")} `;
  return `${head.padEnd(FLOOD_LINE_BYTES - 1, "x")}\n`;
}

async function longLine(stream, bytes) {
  for (let written = 0; written < bytes; written += WRITE_CHUNK_BYTES) {
    await write(stream, "y".repeat(Math.min(WRITE_CHUNK_BYTES, bytes - written)));
  }
  await write(stream, "\n");
  stream.write(`[stand-in] long-line-stdout done: ${bytes} bytes\n`);
}

function write(stream, text) {
  return new Promise((resolve, reject) => stream.write(text, (error) => (error ? reject(error) : resolve())));
}
