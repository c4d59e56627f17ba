// Bundles the conversation view (or another entry) with the pages' own Vite and serves it into a page of the
// harness, so a test can mount it on the real main page.

import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve, sep } from 'node:path';
import { pathToFileURL } from 'node:url';
import { registerTeardown } from '../../kit/teardown.mjs';
import { repoRoot } from './harness.mjs';

const prefix = '/__conversation__/';

export async function buildConversationBundle({ entry = join(repoRoot, 'tests/e2e/support/conversation-entry.js') } = {}) {
  const { build } = await import(pathToFileURL(join(repoRoot, 'web/node_modules/vite/dist/node/index.js')).href);
  const outDir = mkdtempSync(join(tmpdir(), 'kestrine-conversation-'));
  const remove = () => rmSync(outDir, { recursive: true, force: true });
  registerTeardown('the conversation bundle', { stop: remove, kill: remove });
  await build({
    root: join(repoRoot, 'web'),
    configFile: false,
    logLevel: 'warn',
    base: prefix,
    publicDir: false,
    build: {
      outDir,
      emptyOutDir: true,
      rollupOptions: {
        input: { entry },
        output: { entryFileNames: '[name].js', chunkFileNames: '[name]-[hash].js', assetFileNames: '[name][extname]' },
      },
    },
  });
  return {
    outDir,
    // Serves the bundle under its prefix on the harness origin; everything else stays the harness's.
    async route(page, harness) {
      await page.route((url) => url.origin === harness.origin && url.pathname.startsWith(prefix), (route) => {
        const file = resolve(outDir, new URL(route.request().url()).pathname.slice(prefix.length));
        if (!file.startsWith(outDir + sep)) return route.abort();
        const type = file.endsWith('.css') ? 'text/css' : 'text/javascript; charset=utf-8';
        return route.fulfill({ path: file, contentType: type });
      });
    },
    // Adds the bundle to the page and waits until its entry has set `window[ready]`.
    async mount(page, ready = 'kestrineConversation') {
      await page.addStyleTag({ url: `${prefix}entry.css` }).catch(() => {});
      await page.addScriptTag({ url: `${prefix}entry.js`, type: 'module' });
      await page.waitForFunction((name) => window[name] !== undefined, ready);
    },
    remove,
  };
}
