import { fail, objectOf, requireText } from "../errors.js";

// What a client says about itself, and its answers to calls the stand-in made.
const INSTANCE_ID = /^[A-Za-z0-9._:-]{1,128}$/;

function answer(type) {
  return (payload, { hub, client }, frame) => {
    if (!hub.answerCall(client, frame)) console.error(`[stand-in] ${type} ${frame.id} answers no call of this client`);
  };
}

export const requests = {
  "client.register": (payload, { client, approvals }) => {
    const role = requireText(payload, "role");
    const instanceId = requireText(payload, "instanceId");
    if (!INSTANCE_ID.test(instanceId)) fail("instanceId may hold only letters, digits and . _ : -");
    Object.assign(client, { role, instanceId });
    setImmediate(() => approvals.resendTo(client));
    return { registered: true, clientId: client.id, role, instanceId };
  },
};

export const oneWay = {
  "debug.subscribe": (payload, { client }) => {
    client.debugLog = true;
  },
  "debug.unsubscribe": (payload, { client }) => {
    client.debugLog = false;
  },
  "mcp.client.register": (payload, { client }) => {
    const tools = Array.isArray(objectOf(payload).tools) ? payload.tools : [];
    client.mcpTools = tools.filter((tool) => typeof tool?.name === "string" && tool.name !== "");
  },
  "mcp.client.unregister": (payload, { client }) => {
    client.mcpTools = [];
  },
  "mcp.client.result": answer("mcp.client.result"),
  "browser.view.result": answer("browser.view.result"),
  "canvas.command.result": answer("canvas.command.result"),
};
