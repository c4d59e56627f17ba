import { startBenchPage } from '../support/page.mjs';
const { page, close } = await startBenchPage({
  entry: 'bench/approvals/entry.js',
  body: '<body><div id="messages" style="height: 700px; overflow: auto; width: 800px"></div><div id="input-area"><div class="input-container"><div id="session-owner-control"></div><div class="input-row"></div></div></div></body>',
  viewport: { width: 1280, height: 900 },
});
const session = await page.context().newCDPSession(page);
await session.send('Profiler.enable');
await session.send('Profiler.setSamplingInterval', { interval: 100 });
await session.send('Profiler.start');
await page.evaluate(async () => {
  const m = window.kestrineBench.mount();
  let seq = 0;
  const event = (type, extra = {}) => ({ version: 1, eventId: `e${++seq}`, sessionId: 's', turnId: `t`, seq, timestamp: 1000 + seq, type, ...extra });
  m.event(event('turn.started'));
  for (let i = 0; i < 200; i++) { m.event(event('item.started', { item: { id: `approval-r${i}`, kind: 'approval', status: 'waiting', title: `A ${i}` } }));
  m.approval({ type: 'tool.approval.request', payload: { requestId: `r${i}`, toolName: 'x', sessionId: 's', turnId: 't', args: { a: 1, apiKey: 'sk-abcdefghijkl', content: 'x'.repeat(80) } } }); }
  for (let i = 0; i < 200; i++) m.queue({ type: 'chat.queue.updated', payload: { sessionId: 's', queue: { items: Array.from({ length: 10 }, (_, n) => ({ id: `q${n}`, input: `F ${n} ${i}` })), revision: i } } });
});
const { profile } = await session.send('Profiler.stop');
const self = new Map();
const byId = new Map(profile.nodes.map((n) => [n.id, n]));
const dt = profile.timeDeltas; 
const counts = new Map();
profile.samples.forEach((id, i) => counts.set(id, (counts.get(id) ?? 0) + (dt[i] ?? 0)));
for (const [id, time] of counts) { const n = byId.get(id); const k = `${n.callFrame.functionName || '(anon)'} ${n.callFrame.url.split('/').pop()}:${n.callFrame.lineNumber}`; self.set(k, (self.get(k) ?? 0) + time); }
console.log([...self].sort((a, b) => b[1] - a[1]).slice(0, 25).map(([k, v]) => `${(v / 1000).toFixed(1)}ms ${k}`).join('\n'));
await close();
