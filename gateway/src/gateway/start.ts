// Entry point run by tsx from the unpacked bundle; the working directory is the app data directory.
import { startStandIn } from "./main.js";

startStandIn({ cwd: process.cwd(), env: process.env }).catch((error: unknown) => {
  const message = error instanceof Error ? error.message : String(error);
  console.error(`[stand-in] failed to start: ${message}`);
  process.exit(1);
});
