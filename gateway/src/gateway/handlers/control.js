import { fail, objectOf, requireText } from "../errors.js";
import { parseFaults } from "../faults.js";
import { replaceAssignments } from "./assignments.js";

// Test control: faults switched at run time, pushes sent on request, routed requests
// waiting for an owner, areas of the state replaced (`state`: {memory: [...],
// distillation: {...}}), and every other client's socket closed (`dropOthers`: true).
// Off unless the stand-in was started with STANDIN_CONTROL=1.
const PROCESS_FAULT_DELAY_MS = 50;

function faultsOf(text) {
  try {
    return parseFaults(text);
  } catch (error) {
    return fail(error.message);
  }
}

// A whole frame, so that pushes with an id or with fields at the top level can be made too.
function pushOf(value) {
  const frame = objectOf(value);
  requireText(frame, "type");
  return frame;
}

function dropOtherClients(hub, client) {
  for (const other of hub.clients) if (other !== client) other.socket.close(1012, "Dropped by the stand-in control");
}

export const requests = {
  "standin.control": (payload, { control, faults, hub, store, client }) => {
    if (!control) fail("Control requests are off; start the stand-in with STANDIN_CONTROL=1");
    const fields = objectOf(payload);
    const armed = typeof fields.fault === "string" ? faultsOf(fields.fault) : [];
    const push = fields.push === undefined ? null : pushOf(fields.push);
    if (fields.state !== undefined) {
      Object.assign(store.data, objectOf(fields.state));
      store.changed();
    }
    if (fields.clear === true) faults.clearWire();
    faults.arm(armed.filter((fault) => fault.kind === "wire"));
    // Process faults act after the reply has left.
    setTimeout(() => faults.arm(armed.filter((fault) => fault.kind === "process")), PROCESS_FAULT_DELAY_MS);
    if (push) setImmediate(() => hub.broadcastFrame(push));
    if (fields.assignments !== undefined) replaceAssignments(store, hub, fields.assignments);
    if (fields.dropOthers === true) setImmediate(() => dropOtherClients(hub, client));
    return { faults: faults.active() };
  },
};
