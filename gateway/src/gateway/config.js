import { readFileSync } from "node:fs";
import path from "node:path";
import { parse } from "yaml";

const CONFIG_FILE = "kestrine.yaml";
const DEFAULTS = Object.freeze({ host: "127.0.0.1", port: 18801, token: null });

// kestrine.yaml in the working directory, then KESTRINE_GATEWAY_PORT and KESTRINE_GATEWAY_TOKEN.
export function loadConfig(cwd, env) {
  return applyEnvironment(readConfigFile(path.join(cwd, CONFIG_FILE)), env);
}

function readConfigFile(file) {
  let text;
  try {
    text = readFileSync(file, "utf8");
  } catch (error) {
    if (error.code !== "ENOENT") warn(`cannot read ${file}: ${error.message}`);
    return { ...DEFAULTS };
  }
  try {
    return fromSection(parse(text)?.gateway);
  } catch (error) {
    warn(`${CONFIG_FILE} is not valid YAML: ${error.message}`);
    return { ...DEFAULTS };
  }
}

function fromSection(section) {
  if (!section || typeof section !== "object") return { ...DEFAULTS };
  return {
    host: typeof section.host === "string" && section.host.trim() !== "" ? section.host.trim() : DEFAULTS.host,
    port: portOr(section.port, DEFAULTS.port),
    token: tokenOf(section.token),
  };
}

function portOr(value, fallback) {
  if (value === undefined || value === null) return fallback;
  if (Number.isInteger(value) && value >= 0 && value <= 65535) return value;
  warn(`ignoring port ${JSON.stringify(value)}: not an integer from 0 to 65535`);
  return fallback;
}

function tokenOf(value) {
  if (typeof value === "number") return String(value);
  return typeof value === "string" && value !== "" ? value : null;
}

function applyEnvironment(config, env) {
  const result = { ...config };
  if (env.KESTRINE_GATEWAY_PORT !== undefined) {
    const text = env.KESTRINE_GATEWAY_PORT.trim();
    const port = /^\d{1,5}$/.test(text) ? Number(text) : NaN;
    if (!(port <= 65535)) throw new Error(`KESTRINE_GATEWAY_PORT must be a port number, got "${text}"`);
    result.port = port;
  }
  if (env.KESTRINE_GATEWAY_TOKEN !== undefined) result.token = tokenOf(env.KESTRINE_GATEWAY_TOKEN);
  return result;
}

function warn(message) {
  console.error(`[stand-in] ${message}; using defaults`);
}
