import { RequestError } from "./errors.js";

// Request handlers reply "<type>.result" with what they return; one-way handlers reply nothing.
// Each area of handlers exports { requests, oneWay }: tables from message type to function.
export function createRouter(areas) {
  const requests = mergeTables(areas.map((area) => area.requests ?? {}));
  const oneWay = mergeTables(areas.map((area) => area.oneWay ?? {}));

  return async function route(context, frame) {
    const { client, faults, store, hub } = context;
    const payload = frame.payload;
    if (!frame.type.startsWith("debug.")) hub.debugLog("router", `${frame.type} from client ${client.id}`);
    if (frame.id !== undefined && faults.refusesRequest(frame.type)) {
      client.send(`${frame.type}.error`, { message: `Stand-in fault: ${frame.type} refused` }, frame.id);
      return;
    }
    if (Object.hasOwn(oneWay, frame.type)) {
      await runOneWay(() => oneWay[frame.type](payload, context, frame), frame.type);
      store.flush();
      return;
    }
    if (frame.id === undefined) {
      if (Object.hasOwn(requests, frame.type)) await runOneWay(() => requests[frame.type](payload, context, frame), frame.type);
      store.flush();
      return;
    }
    const reply = await answer(requests, frame, payload, context);
    store.flush();
    client.send(reply.type, reply.payload, frame.id);
  };
}

async function answer(requests, frame, payload, context) {
  const failure = (message) => ({ type: `${frame.type}.error`, payload: { message } });
  if (!Object.hasOwn(requests, frame.type)) return failure(`Unknown request type: ${frame.type}`);
  try {
    const result = await requests[frame.type](payload, context, frame);
    return { type: `${frame.type}.result`, payload: result ?? { success: true } };
  } catch (error) {
    if (error instanceof RequestError) return failure(error.message);
    console.error(`[stand-in] ${frame.type} failed: ${error.stack ?? error.message}`);
    return failure(`Stand-in internal error: ${error.message}`);
  }
}

async function runOneWay(run, type) {
  try {
    await run();
  } catch (error) {
    const detail = error instanceof RequestError ? error.message : error.stack ?? error.message;
    console.error(`[stand-in] ${type} ignored: ${detail}`);
  }
}

function mergeTables(tables) {
  const merged = {};
  for (const table of tables) {
    for (const [type, handler] of Object.entries(table)) {
      if (Object.hasOwn(merged, type)) throw new Error(`two handlers for ${type}`);
      merged[type] = handler;
    }
  }
  return merged;
}
