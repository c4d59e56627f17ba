import { fail, objectOf, requireText } from "../errors.js";
import { newId } from "../frames.js";
import { createSession } from "../records.js";
import { redactSecrets } from "../redact.js";

// The cloud account, message routing and WeChat. Nothing leaves this machine: the stand-in
// signs in any user name locally and binds nothing for real.
const CLOUD_AGENTS = [
  { agentId: 1, appId: "cloud-helper", name: "Cloud Helper", description: "A cloud agent of the stand-in", chatroomId: 4101, color: "#2563eb", icon: "tabler:message-chatbot" },
  { agentId: 2, appId: "cloud-analyst", name: "Cloud Analyst", description: "Opens its chat room on first use", chatroomId: null },
];
const LATE_ROOM = 4102;
// Earlier messages of a chat room, kept in the cloud and not in a local session.
const CLOUD_HISTORY = {
  4101: [
    { role: "user", content: "What can you do?", createdAt: 1_700_000_000_000 },
    { role: "assistant", content: "I answer from the cloud.", createdAt: 1_700_000_001_000 },
  ],
};
const PLATFORMS = [
  { platform_id: "feishu-1", name: "Feishu", type: "feishu", bound: false, available: true },
  { platform_id: "dingtalk-1", name: "DingTalk", type: "dingtalk", bound: false, available: true },
  { platform_id: "slack-1", name: "Slack", type: "slack", bound: false, available: false },
];
const BIND_CODE_SECONDS = 300;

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
  // The password is checked for presence only and never stored or logged.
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
    const agent = CLOUD_AGENTS.find((item) => item.appId === appId) ?? fail(`Cloud agent not found: ${appId}`);
    return { agent: { ...agent, chatroomId: agent.chatroomId ?? LATE_ROOM } };
  },
  "kestrine.chat-history": (payload) => ({ messages: CLOUD_HISTORY[objectOf(payload).chatroomId] ?? [] }),
};

// Routing gets its conversation when it is first switched on.
function routerSession(store) {
  const { router } = store.data;
  if (router.config.enabled === true && !router.sessionId) {
    router.sessionId = createSession(store, { title: "Router Messages", agentId: "main" }).id;
    store.changed();
  }
  return router.sessionId ?? null;
}

const routerRequests = {
  "router.config.get": (payload, { store }) => {
    const { config, bound } = store.data.router;
    return { config, bound, connected: config.enabled === true, sessionId: routerSession(store) };
  },
  "router.config.update": updateConfig("router"),
  "router.send": () => ({ success: true }),
  "router.test": () => ({ success: true, message: "The stand-in router answers locally" }),
  // What a platform user's "/bind CODE" does at the real router: a code handed out
  // earlier pairs the account, any other is refused.
  "router.bind": (payload, { store, hub }) => {
    const code = requireText(payload, "code");
    const pending = store.data.router.pendingCode;
    if (!pending || pending.code !== code || pending.expiresAt < Date.now()) {
      hub.broadcast("router.bind_result", { status: "invalid_code", message: "Unknown or expired binding code" });
      return { success: false, bound: false };
    }
    store.data.router.bound = true;
    store.data.router.pendingCode = null;
    store.changed();
    hub.broadcast("router.bind_result", { status: "matched", bound: true });
    hub.broadcast("router.status", { connected: true, bound: true });
    return { success: true, bound: true };
  },
  "router.platforms.list": (payload, { store }) => ({
    success: true, platforms: PLATFORMS.map((platform) => ({ ...platform, bound: store.data.router.bound && platform.platform_id === "feishu-1" })),
  }),
  "router.platform.bind_code": (payload, { store, hub }) => {
    const platformId = requireText(payload, "platformId");
    if (!PLATFORMS.some((platform) => platform.platform_id === platformId && platform.available)) fail(`Unknown platform: ${platformId}`);
    const code = newId().replace(/-/g, "").slice(0, 6).toUpperCase();
    store.data.router.pendingCode = { code, platformId, expiresAt: Date.now() + BIND_CODE_SECONDS * 1000 };
    store.changed();
    setImmediate(() => hub.broadcast("router.bind_result", { status: "pending" }));
    return { success: true, code, expiresIn: BIND_CODE_SECONDS };
  },
  "router.qr-bind": (payload, { client }) => {
    setImmediate(() => client.send("router.qr_bind_code", {
      status: "pending", message: "Scan the code", qr_data: `kestrine-stand-in://bind/${newId()}`, expires_in: 300,
    }));
    return { success: true };
  },
};

const weixinRequests = {
  "weixin.config.get": (payload, { store }) => {
    const { config, accountId } = store.data.weixin;
    return { connected: accountId !== null, accountId, dmPolicy: config.dmPolicy ?? "open", allowedUsers: config.allowedUsers ?? [] };
  },
  "weixin.config.update": updateConfig("weixin"),
  "weixin.status": (payload, { store }) => ({ connected: store.data.weixin.accountId !== null }),
  "weixin.qr-login": (payload, { client }) => {
    setImmediate(() => client.send("weixin.qr_code", { qrImgContent: "", qrUrl: `https://login.example.invalid/weixin/${newId()}` }));
    return { success: true };
  },
  "weixin.disconnect": (payload, { store, hub }) => {
    store.data.weixin.accountId = null;
    store.changed();
    hub.broadcast("weixin.status", { connected: false });
    return { success: true };
  },
  "weixin.test": (payload, { store }) => ({ connected: store.data.weixin.accountId !== null, configured: true }),
};

export const requests = { ...cloudRequests, ...routerRequests, ...weixinRequests };
