// The main page with its own module swapped for one that loads the pages' host
// module from web/src as it is and publishes it as window.kestrineHost, so that
// a test can make page-side calls through the real host. The document itself
// still comes from the harness: chromium lets only a loopback-served document
// open the loopback command channel.

import { join, resolve, sep } from 'node:path';
import { pageUrl, repoRoot } from './harness.mjs';

const webSource = join(repoRoot, 'web/src');
const sourcePrefix = '/__host-src__/';
const mainModule = /^\/assets\/main-[\w-]+\.js$/;

const probeModule = `import * as host from '${sourcePrefix}host/index.js';
window.kestrineHost = host;
`;

export async function openHostProbe(browser, harness, { window } = {}) {
  const page = await browser.newPage();
  const onHarness = (path) => (url) => url.origin === harness.origin && path(url.pathname);
  await page.route(onHarness((path) => mainModule.test(path)), (route) =>
    route.fulfill({ contentType: 'text/javascript; charset=utf-8', body: probeModule }));
  await page.route(onHarness((path) => path.startsWith(sourcePrefix)), (route) => {
    const file = resolve(webSource, new URL(route.request().url()).pathname.slice(sourcePrefix.length));
    if (!file.startsWith(webSource + sep)) return route.abort();
    return route.fulfill({ path: file, contentType: 'text/javascript; charset=utf-8' });
  });
  await page.goto(pageUrl(harness, '/', { window }));
  await page.waitForFunction(() => window.kestrineHost !== undefined);
  return page;
}
