import { fail, objectOf, requireText } from "../errors.js";
import { newId } from "../frames.js";
import { redactSecrets } from "../redact.js";

// The cloud account, message routing and WeChat. Nothing leaves this machine: the stand-in
// signs in any user name locally and binds nothing for real.
const CLOUD_AGENTS = [{ appId: "cloud-helper", name: "Cloud Helper", description: "A cloud agent of the stand-in" }];

function signedIn(store) {
  return store.data.cloud.username !== null;
}

function updateConfig(section) {
  return (payload, { store }) => {
    Object.assign(store.data[section].config, redactSecrets(objectOf(payload)));
    store.changed();
    return { success: true, config: store.data[section].config };
  };
}

const cloudRequests = {
  "kestrine.login": (payload, { store }) => {
    const username = requireText(payload, "username");
    requireText(payload, "password");
    store.data.cloud.username = username;
    store.changed();
    return { success: true, user: { username } };
  },
  "kestrine.logout": (payload, { store }) => {
    store.data.cloud.username = null;
    store.changed();
    return { success: true };
  },
  "kestrine.status": (payload, { store }) => ({ loggedIn: signedIn(store), username: store.data.cloud.username }),
  "kestrine.agents": (payload, { store }) => ({ agents: signedIn(store) ? CLOUD_AGENTS : [] }),
  "kestrine.agent-info": (payload) => {
    const appId = requireText(payload, "appId");
    return { agent: CLOUD_AGENTS.find((agent) => agent.appId === appId) ?? fail(`Cloud agent not found: ${appId}`) };
  },
  "kestrine.chat-history": () => ({ messages: [] }),
};

const routerRequests = {
  "router.config.get": (payload, { store }) => ({ config: store.data.router.config, bound: store.data.router.bound }),
  "router.config.update": updateConfig("router"),
  "router.send": () => ({ success: true }),
  "router.test": () => ({ success: true, message: "The stand-in router answers locally" }),
  "router.bind": (payload, { store, hub }) => {
    requireText(payload, "code");
    store.data.router.bound = true;
    store.changed();
    hub.broadcast("router.status", { connected: true, bound: true });
    return { success: true, bound: true };
  },
  "router.platforms.list": () => ({ platforms: [] }),
  "router.platform.bind_code": (payload) => ({
    platformId: requireText(payload, "platformId"), code: newId().slice(0, 6).toUpperCase(), expiresIn: 300,
  }),
  "router.qr-bind": (payload, { client }) => {
    setImmediate(() => client.send("router.qr_bind_code", {
      status: "pending", message: "Scan the code", qr_data: `kestrine-stand-in://bind/${newId()}`, expires_in: 300,
    }));
    return { success: true };
  },
};

const weixinRequests = {
  "weixin.config.get": (payload, { store }) => ({ config: store.data.weixin.config }),
  "weixin.config.update": updateConfig("weixin"),
  "weixin.status": (payload, { store }) => ({ connected: store.data.weixin.accountId !== null }),
  "weixin.qr-login": (payload, { client }) => {
    setImmediate(() => client.send("weixin.qr_code", { qrImgContent: "", qrUrl: `kestrine-stand-in://weixin/${newId()}` }));
    return { success: true };
  },
  "weixin.disconnect": (payload, { store, hub }) => {
    store.data.weixin.accountId = null;
    store.changed();
    hub.broadcast("weixin.status", { connected: false });
    return { success: true };
  },
  "weixin.test": () => ({ success: true }),
};

export const requests = { ...cloudRequests, ...routerRequests, ...weixinRequests };
