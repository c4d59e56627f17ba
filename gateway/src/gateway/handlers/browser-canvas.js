import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { fail, requireText } from "../errors.js";

// The browser pane (the stand-in has no browser) and the design canvas window.
const CANVAS_COMMAND_TIMEOUT_MS = 10_000;
const DATA_URL = /^data:([\w.+-]+\/[\w.+-]+)?(;base64)?,(.*)$/s;

// The asset name comes from the page: only its last part, in a small alphabet, names the file.
function assetFileName(name) {
  const safe = path.basename(name).replace(/[^A-Za-z0-9._-]/g, "_").replace(/^\.+/, "");
  return `${Date.now()}-${safe || "asset"}`;
}

function decodeDataUrl(dataUrl) {
  const match = DATA_URL.exec(dataUrl) ?? fail("dataUrl is not a data URL");
  return match[2] ? Buffer.from(match[3], "base64") : Buffer.from(decodeURIComponent(match[3]), "utf8");
}

export const requests = {
  "browser.launch": () => ({ success: false, connected: false, error: "The stand-in gateway has no browser" }),
  "browser.status": () => ({ connected: false }),
  "canvas.load": (payload, { store }) => ({ exists: store.data.canvas.snapshot !== null, snapshot: store.data.canvas.snapshot }),
  "canvas.save_asset": (payload, { paths }) => {
    const bytes = decodeDataUrl(requireText(payload, "dataUrl"));
    const file = path.join(paths.canvasAssets, assetFileName(requireText(payload, "name")));
    mkdirSync(paths.canvasAssets, { recursive: true });
    writeFileSync(file, bytes);
    return { path: file };
  },
  "canvas.insert": async (payload, { hub }) => {
    const params = { path: requireText(payload, "path"), caption: typeof payload.caption === "string" ? payload.caption : "" };
    const canvas = hub.canvasClient();
    if (!canvas) return { error: "canvas_closed" };
    const answer = await hub.call(canvas, "canvas.command", { command: "insert_image", params }, CANVAS_COMMAND_TIMEOUT_MS);
    return answer.error ? { error: String(answer.error) } : { success: true, result: answer };
  },
};

export const oneWay = {
  "browser.session.active": (payload, { client }) => {
    client.browserSessionId = typeof payload?.sessionId === "string" ? payload.sessionId : null;
  },
  "canvas.status.query": (payload, { client, hub }) => client.send("canvas.status", { open: hub.canvasClient() !== null }),
  "canvas.register": (payload, { client, hub }) => {
    client.canvas = true;
    hub.toDesktops("canvas.status", { open: true });
  },
  "canvas.prompt": (payload, { hub }) => hub.toDesktops("canvas.prompt", { text: requireText(payload, "text") }),
  "canvas.persist": (payload, { store }) => {
    store.data.canvas.snapshot = payload?.snapshot ?? null;
    store.changed();
  },
};
