// The main page with its side panel against a stand-in gateway, for browser tests of the panes.
//
//   startPanelPage({ viewport, locale, env, setupRequired })  starts the stand-in gateway, the harness pointed at
//       it and chromium, opens the main page and waits until the side panel exists. Resolves
//       with { browser, harness, standIn, context, page, errors, stop() }; `errors` collects the
//       page's uncaught errors, `stop()` closes all three.
//   createProjectSession(page, { directory, extraDirectories, name, title })  creates, through the
//       page's own gateway client, a project whose workspace is `directory` (a real folder, for
//       example a temporary one), and a session owned by it, then reloads the page's agent and
//       session lists. Resolves with { projectId, sessionId }.
//   createSession(page, { agentId, title })  a session owned by `agentId` (default "main"),
//       with the lists reloaded; resolves with the session id.
//   selectSession(page, sessionId)  opens the session in the chat view (the page's own
//       "kestrine:select-session" event) and waits until the panel's scope is that session.
//       Opening a session collapses the panel (the artifacts list is cleared): expand it again.
//   expandPanel(page)  expands the side panel with its toggle button when it is collapsed and
//       waits until its width has stopped animating.
//   settledPanelWidth(page)  the panel's rendered width once its animation has ended.
//   openPane(page, kind, { viaMenu })  opens a pane of the kind with `sidePanel.open(kind)`, or,
//       with viaMenu, through the add menu; resolves with the pane record {id, kind} and waits
//       until its tab is active.
//   panelState(page)  the tab bar as data: [{ id, kind, label, active }] in tab order.
//   saveScreenshot(page, name, t)  writes name.png into the folder of the harness executable
//       and prints its path as a test diagnostic.
//
// The page's test hooks are switched on ("kestrine-test-hooks" stored as "1"); the panel's is
// `window.__kestrinePanel`: { sidePanel, conversationState, syncScope, currentWorkspace,
// isWorkspaceReady, openProjectChanges, reloadEntities }, the main area's
// `window.__kestrineMainArea`; the gateway client is `window.__gatewayClient`.

import { dirname, join } from 'node:path';
import { startAll } from '../../kit/teardown.mjs';
import { harnessPath, launchBrowser, loadPage, startHarness } from './harness.mjs';
import { gatewayConfigDir, startStandIn } from './standin.mjs';

export async function startPanelPage({ viewport = { width: 1280, height: 800 }, locale = 'en', env = {}, setupRequired = false } = {}) {
  const { browser, standIn } = await startAll({ browser: launchBrowser(), standIn: startStandIn({ env, setupRequired }) });
  let harness;
  const stop = async () => {
    await browser.close();
    await harness?.stop();
    await standIn.stop();
  };
  // A start that fails part-way stops what it started, so the test file can end.
  try {
    harness = await startHarness({ args: ['--config-dir', gatewayConfigDir({ port: standIn.port })] });
    const context = await browser.newContext({ viewport, locale: locale === 'zh' ? 'zh-CN' : 'en-US' });
    await context.addInitScript((language) => {
      localStorage.setItem('kestrine-locale', language);
      localStorage.setItem('kestrine-test-hooks', '1');
    }, locale);
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (error) => errors.push(error.message));
    // The lists load only after a first-start wizard is done, so with one showing there is none yet.
    await loadPage(page, harness.url, {
      ready: (setup) => window.__gatewayClient?.isConnected?.() && (setup || window.__kestrinePanel?.reloadEntities),
      arg: setupRequired,
      watched: [harness, standIn],
    });
    return { browser, harness, standIn, context, page, errors, stop };
  } catch (error) {
    await stop().catch(() => {});
    throw error;
  }
}

export async function createSession(page, { agentId = 'main', title = 'Panel test' } = {}) {
  return page.evaluate(async ({ owner, name }) => {
    const client = window.__gatewayClient;
    const { session } = await client.request('sessions.create', { title: name, agentId: owner });
    await window.__kestrinePanel.reloadEntities();
    return session.id;
  }, { owner: agentId, name: title });
}

export async function createProjectSession(page, { directory, extraDirectories = [], name = 'Panel project', title = 'Panel test' }) {
  const projectId = await page.evaluate(async (fields) => {
    const { agent } = await window.__gatewayClient.request('agents.create', { kind: 'project', ...fields });
    return agent.id;
  }, { name, workspace: directory, extraWorkspaces: extraDirectories });
  const sessionId = await createSession(page, { agentId: projectId, title });
  return { projectId, sessionId };
}

export async function selectSession(page, sessionId) {
  await page.evaluate((id) => document.dispatchEvent(new CustomEvent('kestrine:select-session', { detail: { sessionId: id } })), sessionId);
  await page.waitForFunction((id) => window.__kestrinePanel.sidePanel.scope() === id, sessionId);
  // The event opens the conversation only; the sidebar's open row and the chat title follow its
  // next drawing, so screenshots show the conversation they hold.
  await page.evaluate(() => window.__kestrinePanel.reloadEntities?.());
}

export async function expandPanel(page) {
  if (await page.evaluate(() => document.getElementById('artifacts-panel').classList.contains('collapsed'))) {
    await page.click('#artifacts-toggle');
  }
  await page.waitForFunction(() => !document.getElementById('artifacts-panel').classList.contains('collapsed'));
  await settledPanelWidth(page);
}

// The panel's width animates; resolves with it once two frames in a row agree.
export async function settledPanelWidth(page) {
  return page.evaluate(() => new Promise((resolve) => {
    const panel = document.getElementById('artifacts-panel');
    let last = -1;
    const check = () => {
      const width = panel.getBoundingClientRect().width;
      if (width === last && !panel.getAnimations().length) resolve(width);
      else {
        last = width;
        requestAnimationFrame(check);
      }
    };
    requestAnimationFrame(check);
  }));
}

export async function openPane(page, kind, { viaMenu = false } = {}) {
  let pane;
  if (viaMenu) {
    const before = await page.evaluate(() => [...document.querySelectorAll('.panel-tab')].map((tab) => tab.dataset.paneId));
    await page.click('#panel-add-btn');
    await page.click(`.panel-add-menu .panel-add-item[data-kind="${kind}"]`);
    pane = await page.evaluate((known) => {
      const tab = [...document.querySelectorAll('.panel-tab.active')].find((node) => !known.includes(node.dataset.paneId))
        ?? document.querySelector('.panel-tab.active');
      return tab ? { id: tab.dataset.paneId, kind: tab.dataset.paneKind } : null;
    }, before);
  } else {
    pane = await page.evaluate((wanted) => window.__kestrinePanel.sidePanel.open(wanted), kind);
  }
  if (pane) await page.waitForSelector(`.panel-tab.active[data-pane-id="${pane.id}"]`);
  return pane;
}

export async function panelState(page) {
  return page.$$eval('#panel-tabbar .panel-tab', (tabs) => tabs.map((tab) => ({
    id: tab.dataset.paneId,
    kind: tab.dataset.paneKind,
    label: tab.querySelector('.panel-tab-label').textContent,
    active: tab.classList.contains('active'),
  })));
}

export async function saveScreenshot(page, name, t) {
  const path = join(dirname(harnessPath()), `${name}.png`);
  await page.screenshot({ path });
  t?.diagnostic(`screenshot: ${path}`);
  return path;
}

// Switches the running interface through the settings' language select.
export const switchLanguage = (page, language) => page.evaluate((value) => {
  const select = document.getElementById('locale-select');
  select.value = value;
  select.dispatchEvent(new Event('change'));
}, language);

// Screenshots in English, then in Chinese; the page is left in English. `prepare` runs
// before each shot (after each switch), for views that redraw what the language changes.
export async function screenshotsBothLanguages(page, name, t, prepare = async () => {}) {
  await prepare();
  await saveScreenshot(page, `${name}-en`, t);
  await switchLanguage(page, 'zh');
  await prepare();
  await saveScreenshot(page, `${name}-zh`, t);
  await switchLanguage(page, 'en');
  await prepare();
}

export async function openSettingsTab(page, tab) {
  if (!(await page.evaluate(() => window.__kestrineSettings.settingsOpen()))) await page.click('#settings-btn');
  await page.click(`.settings-tab[data-tab="${tab}"]`);
  await page.waitForSelector(`#settings-tab-${tab}.active`);
}
