// Sidebar benchmark in headless chromium.
//
// 1. 50 agents with 200 conversations each: the real sidebar render (sections, cards, the
//    first 5 rows of each agent, the pager rows) against a plain render of the same visible
//    lines (one element each with its text), both replacing their own previous rows and
//    including layout. Printed: median time of each over the runs, and the ratio.
// 2. One "session.updated" push per second for a minute on a simulated clock, through the
//    sidebar's reload coalescer and the real list load. Printed: list requests per minute.
//
// Run: node bench/sidebar/run.mjs   (needs web/ and tests/e2e/ installed, chromium)

import { startBenchPage } from '../support/page.mjs';

const agentCount = 50;
const sessionsPerAgent = 200;
const runs = 15;

const { page, close } = await startBenchPage({
  entry: 'bench/sidebar/entry.js',
  body: '<body><div id="session-list" style="height: 800px; overflow: auto; width: 260px"></div></body>',
  viewport: { width: 1280, height: 900 },
});

try {
  const render = await page.evaluate(async ({ agentCount, sessionsPerAgent, runs }) => {
    const now = Date.now();
    const agents = Array.from({ length: agentCount }, (_, index) => ({
      id: `agent-${index}`, kind: index % 5 === 0 ? 'project' : 'agent', name: `Agent ${index}`, description: `Helps with topic ${index}`,
      color: '#3b82f6', icon: 'tabler:robot', default: index === 0, createdAt: now - index,
    }));
    const sessions = agents.flatMap((agent, a) => Array.from({ length: sessionsPerAgent }, (_, s) => ({
      id: `s-${a}-${s}`, agentId: agent.id, title: `Conversation ${s} of ${agent.name}`, updatedAt: now - ((s * 7919 + a) % 100000),
    })));
    const { sidebar } = window.kestrineBench.mountSidebar(agents, sessions);
    await sidebar.loadAgents({ autoSelect: false });
    const list = window.kestrineBench.list();
    const rowsOf = () => [...list.children].filter((node) => node.matches('.sidebar-entity-divider, .local-agent-card, .agent-session-list'));

    // The same visible lines as plain elements: a section label, a card's head (name, count,
    // badges) and description, each conversation title and each pager button.
    const lineText = (nodes) => [...nodes].map((node) => node.textContent).join(' ');
    const plainRows = () => rowsOf().flatMap((node) => {
      if (node.matches('.agent-session-list')) return [...node.querySelectorAll('.session-title, .agent-session-pagination-more')].map((row) => row.textContent);
      if (node.matches('.local-agent-card')) {
        const description = node.querySelector('.agent-card-desc');
        return [lineText(node.querySelectorAll('.agent-card-head > span')), ...(description ? [description.textContent] : [])];
      }
      return [node.querySelector('.sidebar-entity-divider-label').textContent];
    });
    const texts = plainRows();
    const plain = () => {
      list.replaceChildren();
      for (const text of texts) {
        const row = document.createElement('div');
        row.textContent = text;
        list.append(row);
      }
    };
    // Each side first replaces the other's rows untimed, so the timed run replaces its own.
    const timed = (work) => {
      work();
      list.getBoundingClientRect();
      const start = performance.now();
      work();
      list.getBoundingClientRect();
      return performance.now() - start;
    };
    const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
    const sidebarTimes = [];
    const plainTimes = [];
    for (let run = 0; run < runs; run += 1) {
      sidebarTimes.push(timed(() => sidebar.render()));
      await new Promise((resolve) => requestAnimationFrame(resolve));
      plainTimes.push(timed(plain));
      await new Promise((resolve) => requestAnimationFrame(resolve));
    }
    return { sidebar: median(sidebarTimes), plain: median(plainTimes), rows: texts.length };
  }, { agentCount, sessionsPerAgent, runs });

  const reloads = await page.evaluate(async () => {
    const { mountSidebar, coalesce } = window.kestrineBench;
    const { sidebar, counts } = mountSidebar([{ id: 'main', name: 'Main', default: true }], [{ id: 's1', agentId: 'main', title: 'One' }]);
    let clock = 0;
    const timers = [];
    const setTimer = (run, wait) => { timers.push({ at: clock + wait, run }); return timers.length; };
    const reload = coalesce(() => sidebar.loadAgents({ autoSelect: false }), 5000, { setTimer, now: () => clock });
    for (let second = 0; second < 60; second += 1) {
      clock = second * 1000;
      for (const timer of timers.splice(0).sort((a, b) => a.at - b.at)) {
        if (timer.at <= clock) timer.run();
        else timers.push(timer);
      }
      reload();
      await new Promise((resolve) => setTimeout(resolve, 0));
    }
    await new Promise((resolve) => setTimeout(resolve, 0));
    return counts;
  });

  console.log(`sidebar render, ${agentCount} agents x ${sessionsPerAgent} conversations (${render.rows} rows shown): ${render.sidebar.toFixed(2)} ms`);
  console.log(`plain list render of the same rows: ${render.plain.toFixed(2)} ms`);
  console.log(`ratio sidebar/plain: ${(render.sidebar / render.plain).toFixed(2)} (goal <= 1.5)`);
  console.log(`one "session.updated" push a second for 60 s: ${reloads.sessions} sessions.list and ${reloads.agents} agents.list requests per minute (goal <= 12)`);
} finally {
  await close();
}
