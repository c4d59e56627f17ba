// The main page with its own module swapped for one that loads the pages' host
// module from web/src as it is and publishes it as window.kestrineHost, so that
// a test can make page-side calls through the real host (and, when asked, through
// other page modules loaded the same way). The document itself
// still comes from the harness: chromium lets only a loopback-served document
// open the loopback command channel.

import { join, resolve, sep } from 'node:path';
import { pageUrl, repoRoot } from './harness.mjs';

const webSource = join(repoRoot, 'web/src');
const sourcePrefix = '/__host-src__/';
const mainModule = /^\/assets\/main-[\w-]+\.js$/;

// `modules` maps further window globals to page modules under web/src
// (for example { kestrineGateway: 'gateway/index.js' }).
function probeModule(modules) {
  const published = Object.entries({ kestrineHost: 'host/index.js', ...modules });
  const imports = published.map(([name, path]) => `import * as ${name} from '${sourcePrefix}${path}';`);
  const globals = published.map(([name]) => `window.${name} = ${name};`);
  return [...imports, ...globals, ''].join('\n');
}

export async function openHostProbe(browser, harness, { window, modules = {}, beforeLoad } = {}) {
  const page = await browser.newPage();
  await beforeLoad?.(page);
  const onHarness = (path) => (url) => url.origin === harness.origin && path(url.pathname);
  await page.route(onHarness((path) => mainModule.test(path)), (route) =>
    route.fulfill({ contentType: 'text/javascript; charset=utf-8', body: probeModule(modules) }));
  await page.route(onHarness((path) => path.startsWith(sourcePrefix)), (route) => {
    const file = resolve(webSource, new URL(route.request().url()).pathname.slice(sourcePrefix.length));
    if (!file.startsWith(webSource + sep)) return route.abort();
    return route.fulfill({ path: file, contentType: 'text/javascript; charset=utf-8' });
  });
  await page.goto(pageUrl(harness, '/', { window }));
  await page.waitForFunction((names) => names.every((name) => window[name] !== undefined), ['kestrineHost', ...Object.keys(modules)]);
  return page;
}
