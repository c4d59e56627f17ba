import { mkdirSync } from "node:fs";
import path from "node:path";
import { Approvals } from "./assistant/approvals.js";
import { RunManager } from "./assistant/runs.js";
import { recoverAfterRestart } from "./assistant/work-state.js";
import { loadConfig } from "./config.js";
import { Faults, parseFaults } from "./faults.js";
import { FrameLog } from "./frame-log.js";
import * as agents from "./handlers/agents.js";
import * as assignments from "./handlers/assignments.js";
import * as browserCanvas from "./handlers/browser-canvas.js";
import * as chat from "./handlers/chat.js";
import * as clients from "./handlers/clients.js";
import * as cloud from "./handlers/cloud.js";
import * as control from "./handlers/control.js";
import * as mcp from "./handlers/mcp.js";
import * as pluginHub from "./handlers/plugin-hub.js";
import * as imports from "./handlers/imports.js";
import * as memory from "./handlers/memory.js";
import * as scheduler from "./handlers/scheduler.js";
import * as sessions from "./handlers/sessions.js";
import * as settings from "./handlers/settings.js";
import * as skills from "./handlers/skills.js";
import * as voice from "./handlers/voice.js";
import * as work from "./handlers/work.js";
import { Hub } from "./hub.js";
import { outputDirectory } from "./records.js";
import { createRouter } from "./router.js";
import { Store } from "./store.js";
import { listen } from "./transport.js";

const STATE_FILE = "stand-in-state.json";
const FRAME_LOG_FILE = "stand-in-frames.jsonl";
const AREAS = [agents, assignments, browserCanvas, chat, clients, cloud, control, imports, mcp, memory, pluginHub, scheduler, sessions, settings, skills, voice, work];
const PARENT_CHECK_MS = 250;
const SLOW_DELAY_MS = 250;

export async function startStandIn({ cwd, env }) {
  const config = loadConfig(cwd, env);
  const faultsAtStart = parseFaults(env.STANDIN_FAULT);
  const store = Store.open(path.join(cwd, STATE_FILE));
  recoverAfterRestart(store);
  if (env.STANDIN_SETUP_DONE === "1" && !store.data.setup.done) store.data.setup = { done: true, record: null };
  store.flush();
  const services = {
    config,
    store,
    hub: new Hub(),
    faults: new Faults([]),
    frameLog: new FrameLog(env.STANDIN_FRAME_LOG || path.join(cwd, FRAME_LOG_FILE)),
    paths: pathsOf(cwd),
    timing: timingOf(env),
    control: env.STANDIN_CONTROL === "1",
  };
  createOutputDirectory(services);
  services.approvals = new Approvals(services.hub);
  services.runs = new RunManager(services);
  const route = createRouter(AREAS);
  const dispatch = (client, frame) => {
    route({ ...services, client }, frame).catch((error) => console.error(`[stand-in] ${frame.type}: ${error.stack}`));
  };
  const server = await listen({ config, services, dispatch });
  scheduler.startScheduler(services);
  console.log(`[stand-in] listening on ${urlOf(server.address())}`);
  services.faults.arm(faultsAtStart);
  stopWithParent();
  stopOnSignals(server, store);
}

// The folder answered as the output path exists from the start, so a workspace that falls
// back to it (a terminal before the first turn) can use it at once.
function createOutputDirectory(services) {
  const directory = outputDirectory(services);
  try {
    mkdirSync(directory, { recursive: true });
  } catch (error) {
    console.error(`[stand-in] could not create the output folder ${directory}: ${error.message}`);
  }
}

function pathsOf(cwd) {
  return {
    cwd,
    defaultOutput: path.join(cwd, "outputs"),
    plans: path.join(cwd, "plans"),
    canvasAssets: path.join(cwd, "canvas-assets"),
  };
}

function timingOf(env) {
  const text = env.STANDIN_DELAY_MS ?? "20";
  if (!/^\d+$/.test(text)) throw new Error(`STANDIN_DELAY_MS must be a whole number, got "${text}"`);
  return { delayMs: Number(text), slowMs: SLOW_DELAY_MS };
}

function urlOf({ address, port }) {
  return `ws://${address.includes(":") ? `[${address}]` : address}:${port}`;
}

// tsx runs this script in a child of the process the host started; when the host kills that
// process outright, the child must not stay behind holding the port.
function stopWithParent() {
  const parent = process.ppid;
  setInterval(() => {
    if (process.ppid === parent) return;
    console.error("[stand-in] parent process ended; stopping");
    process.exit(0);
  }, PARENT_CHECK_MS).unref();
}

function stopOnSignals(server, store) {
  for (const signal of ["SIGTERM", "SIGINT"]) {
    process.once(signal, () => {
      store.flush();
      server.close();
      process.exit(0);
    });
  }
}
