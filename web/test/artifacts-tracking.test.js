import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../src/host/index.js', async (importOriginal) => ({ ...await importOriginal(), invoke: vi.fn() }));

const { invoke } = await import('../src/host/index.js');
const { conversationState } = await import('../src/chat/session-state.js');
const {
  addArtifact, addedArtifactPaths, artifactsPaneHooks, clearArtifacts, extractArtifacts, loadSessionArtifacts, startArtifactTracking,
} = await import('../src/panel/artifacts/index.js');

const NOW = 1_700_000_000_000;

function deferred() {
  let resolve;
  const promise = new Promise((done) => { resolve = done; });
  return { promise, resolve };
}

// A gateway client with the artifact requests and the progress subscription.
function fakeClient(saved = {}) {
  const progress = [];
  return {
    saved,
    saves: [],
    getArtifacts: vi.fn(async (sessionId) => saved[sessionId] ?? []),
    saveArtifact: vi.fn(async function save(sessionId, artifact) {
      this.saves.push([sessionId, artifact]);
      return artifact;
    }),
    onProgress(handler) {
      progress.push(handler);
      return () => progress.splice(progress.indexOf(handler), 1);
    },
    emit(event) {
      for (const handler of [...progress]) handler(event);
    },
  };
}

let body;
let stopTracking = () => {};
const shownPaths = () => [...body.querySelectorAll('.artifact-item .artifact-path')].map((node) => node.textContent);
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

beforeEach(() => {
  conversationState.currentSession = 'A';
  invoke.mockImplementation(async (name) => (name === 'file_exists' ? true : null));
  body = document.createElement('div');
  document.body.append(body);
  artifactsPaneHooks.mount(body, { id: 'artifacts-t-1', kind: 'artifacts' });
});

afterEach(() => {
  stopTracking();
  artifactsPaneHooks.unmount(body, { id: 'artifacts-t-1', kind: 'artifacts' }, 'closed');
  body.remove();
  clearArtifacts(false);
  vi.clearAllMocks();
});

describe('files of a tool result', () => {
  it.each([
    ['a filesystem write, path from the result', 'filesystem', { action: 'write', path: '/a/ignored.md' }, { success: true, data: { path: '/a/n.md', size: 12 } },
      [{ type: 'file', path: '/a/n.md', filename: 'n.md', size: 12, timestamp: NOW }]],
    ['a filesystem write, path from the arguments', 'filesystem', { action: 'write', path: 'C:/w/r.txt' }, { success: true },
      [{ type: 'file', path: 'C:\\w\\r.txt', filename: 'r.txt', timestamp: NOW }]],
    ['a filesystem copy', 'filesystem', { action: 'copy', destination: '/b/c.csv' }, { data: {} },
      [{ type: 'file', path: '/b/c.csv', filename: 'c.csv', timestamp: NOW }]],
    ['a filesystem read', 'filesystem', { action: 'read', path: '/a/r.md' }, { data: { path: '/a/r.md' } }, []],
    ['files a process generated', 'process', { action: 'run' }, { data: { generatedFiles: [
      { fullPath: '/p/out/x.py', path: 'out/x.py', size: 3, mtimeMs: 5 }, { fullPath: '/p/y' }, { fullPath: '  ' },
    ] } }, [
      { type: 'file', path: '/p/out/x.py', filename: 'x.py', size: 3, timestamp: 5 },
      { type: 'file', path: '/p/y', filename: 'y', timestamp: NOW },
    ]],
    ['generated images, one without a name', 'generate_image', {}, { data: { files: ['/g/a.png', '/g/'] } }, [
      { type: 'file', path: '/g/a.png', filename: 'a.png', timestamp: NOW },
      { type: 'file', path: '/g/', filename: '图片', timestamp: NOW },
    ]],
    ['an unfinished presentation', 'generate_presentation', {}, { data: { files: ['/g/d.pptx'], completion: { complete: false } } }, []],
    ['a finished presentation', 'generate_presentation', {}, { data: { files: ['/g/d.pptx'], completion: { complete: true } } },
      [{ type: 'file', path: '/g/d.pptx', filename: 'd.pptx', timestamp: NOW }]],
    ['an office document created', 'office', { subAction: 'create', filePath: '/o/b.docx' }, { data: {} },
      [{ type: 'file', path: '/o/b.docx', filename: 'b.docx', timestamp: NOW }]],
    ['an office document read', 'office', { subAction: 'read', filePath: '/o/b.docx' }, { data: {} }, []],
  ])('%s', (_, tool, args, result, expected) => {
    expect(extractArtifacts(tool, args, result, NOW)).toEqual(expected);
  });

  it('turns one file into one artifact, whatever its separators', () => {
    expect(extractArtifacts('filesystem', { action: 'write', path: 'out\\dir\\n.md' }, {}, NOW)).toHaveLength(1);
    expect(extractArtifacts('filesystem', { action: 'write', path: 'out/dir/n.md' }, {}, NOW)).toEqual([]);
    expect([...addedArtifactPaths]).toEqual(['out/dir/n.md']);
  });
});

describe('adding an artifact', () => {
  it('skips a missing file from a tool result but shows it from a saved session', async () => {
    const client = fakeClient();
    stopTracking = startArtifactTracking({ client });
    invoke.mockImplementation(async (name) => (name === 'file_exists' ? false : null));
    const [artifact] = extractArtifacts('filesystem', { action: 'write', path: '/gone.md' }, {}, NOW);
    await addArtifact(artifact);
    expect(shownPaths()).toEqual([]);
    expect(addedArtifactPaths.has('/gone.md')).toBe(false);
    expect(client.saveArtifact).not.toHaveBeenCalled();
    await addArtifact(artifact, false);
    expect(shownPaths()).toEqual(['/gone.md']);
    expect(invoke).toHaveBeenCalledTimes(1);
  });

  it('adds and saves a file whose existence cannot be checked, with exactly the saved fields', async () => {
    const client = fakeClient();
    stopTracking = startArtifactTracking({ client });
    invoke.mockRejectedValue('no such command');
    await addArtifact({ type: 'file', path: '/a.md', filename: 'a.md', size: 4, timestamp: NOW, extra: 'x' });
    expect(shownPaths()).toEqual(['/a.md']);
    expect(client.saves).toEqual([['A', {
      type: 'file', path: '/a.md', filename: 'a.md', content: undefined, language: undefined, size: 4, timestamp: NOW,
    }]]);
    expect(Object.keys(client.saves[0][1])).toEqual(['type', 'path', 'filename', 'content', 'language', 'size', 'timestamp']);
  });

  it('saves to the session it came from and is not shown once another session is open', async () => {
    const client = fakeClient();
    stopTracking = startArtifactTracking({ client });
    const check = deferred();
    invoke.mockImplementation((name) => (name === 'file_exists' ? check.promise : null));
    const adding = addArtifact({ type: 'file', path: '/slow.md', timestamp: NOW });
    conversationState.currentSession = 'B';
    check.resolve(true);
    await adding;
    expect(shownPaths()).toEqual([]);
    expect(client.saves.map(([sessionId, artifact]) => [sessionId, artifact.path])).toEqual([['A', '/slow.md']]);
  });
});

describe('live runs of the open session', () => {
  it('add each produced file once and save it; other sessions are ignored', async () => {
    const client = fakeClient();
    stopTracking = startArtifactTracking({ client });
    const write = { type: 'tool_result', tool: 'filesystem', args: { action: 'write', path: '/w/n.md' }, result: { success: true, data: { size: 9 } } };
    client.emit({ ...write, sessionId: 'A' });
    client.emit({ ...write, sessionId: 'A' });
    client.emit({ ...write, sessionId: 'B', args: { action: 'write', path: '/w/other.md' } });
    client.emit({ type: 'tool_start', sessionId: 'A', tool: 'filesystem', args: { action: 'write', path: '/w/start.md' } });
    await vi.waitFor(() => expect(shownPaths()).toEqual(['/w/n.md']));
    await settle();
    expect(shownPaths()).toEqual(['/w/n.md']);
    expect(client.saves.map(([sessionId, artifact]) => [sessionId, artifact.path, artifact.size])).toEqual([['A', '/w/n.md', 9]]);
  });

  it('reload the saved artifacts newest first when a run completes, keeping the list when none are saved', async () => {
    const client = fakeClient({ A: [
      { type: 'file', path: '/s/old.md', timestamp: 10 },
      { type: 'file', path: '/s/none.md' },
      { type: 'file', path: '/s/new.md', timestamp: 30 },
    ] });
    stopTracking = startArtifactTracking({ client });
    document.body.insertAdjacentHTML('beforeend', '<aside id="artifacts-panel" class="artifacts-panel"></aside>');
    await addArtifact({ type: 'file', path: '/live.md', timestamp: NOW }, false);
    addedArtifactPaths.add('/live.md');
    const added = [];
    const observer = new MutationObserver((records) => {
      const items = records.flatMap((record) => [...record.addedNodes]).filter((node) => node.classList?.contains('artifact-item'));
      added.push(...items.map((item) => item.querySelector('.artifact-path').textContent));
    });
    observer.observe(body.querySelector('.artifacts-list'), { childList: true, subtree: true });
    client.emit({ type: 'complete', sessionId: 'A' });
    await vi.waitFor(() => expect(shownPaths()).toEqual(['/s/none.md', '/s/new.md', '/s/old.md']));
    observer.disconnect();
    expect(added.filter((path) => path.startsWith('/s/'))).toEqual(['/s/new.md', '/s/old.md', '/s/none.md']);
    expect(addedArtifactPaths.size).toBe(0);
    expect(document.getElementById('artifacts-panel').classList.contains('collapsed')).toBe(false);
    expect(client.saveArtifact).not.toHaveBeenCalled();

    client.saved.A = [];
    client.emit({ type: 'complete', sessionId: 'A' });
    await settle();
    expect(shownPaths()).toEqual(['/s/none.md', '/s/new.md', '/s/old.md']);
    document.getElementById('artifacts-panel').remove();
  });

  it('reload only after the saves of the run have been answered, so the new file is not lost', async () => {
    const client = fakeClient({ A: [] });
    const reply = deferred();
    client.saveArtifact.mockImplementationOnce(async (sessionId, artifact) => {
      await reply.promise;
      client.saved.A.push({ ...artifact, timestamp: 5 });
      return artifact;
    });
    stopTracking = startArtifactTracking({ client });
    client.emit({ type: 'tool_result', sessionId: 'A', tool: 'filesystem', args: { action: 'write', path: '/w/late.md' }, result: {} });
    client.emit({ type: 'complete', sessionId: 'A' });
    await vi.waitFor(() => expect(client.saveArtifact).toHaveBeenCalled());
    await settle();
    expect(client.getArtifacts).not.toHaveBeenCalled();
    reply.resolve();
    await vi.waitFor(() => expect(client.getArtifacts).toHaveBeenCalledWith('A'));
    await settle();
    expect(shownPaths()).toEqual(['/w/late.md']);
  });

  it('drop a reload whose reply arrives after another session was opened', async () => {
    const client = fakeClient();
    const reply = deferred();
    client.getArtifacts.mockReturnValueOnce(reply.promise);
    stopTracking = startArtifactTracking({ client });
    client.emit({ type: 'complete', sessionId: 'A' });
    conversationState.currentSession = 'B';
    reply.resolve([{ type: 'file', path: '/a-only.md', timestamp: 1 }]);
    await settle();
    expect(shownPaths()).toEqual([]);
  });

  it('log a failed reload and leave the list', async () => {
    const client = fakeClient();
    client.getArtifacts.mockRejectedValueOnce(new Error('timed out'));
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    stopTracking = startArtifactTracking({ client });
    await addArtifact({ type: 'file', path: '/kept.md', timestamp: NOW }, false);
    client.emit({ type: 'complete', sessionId: 'A' });
    await settle();
    expect(errors).toHaveBeenCalledWith('[Artifacts] Load failed:', expect.any(Error));
    expect(shownPaths()).toEqual(['/kept.md']);
    errors.mockRestore();
  });
});

describe('loading a session', () => {
  it('stops adding once another session is opened', async () => {
    const client = fakeClient({ A: [{ type: 'file', path: '/1.md', timestamp: 3 }, { type: 'file', path: '/2.md', timestamp: 2 }] });
    const observer = new MutationObserver(() => { conversationState.currentSession = 'B'; });
    observer.observe(body.querySelector('.artifacts-list'), { childList: true, subtree: true });
    await loadSessionArtifacts(client, 'A');
    observer.disconnect();
    expect(shownPaths()).toEqual(['/1.md']);
  });

  it('gives way to a newer load of the same session, so nothing is shown twice', async () => {
    const first = deferred();
    const client = fakeClient({ A: [{ type: 'file', path: '/1.md', timestamp: 3 }] });
    client.getArtifacts.mockReturnValueOnce(first.promise);
    const older = loadSessionArtifacts(client, 'A');
    const newer = loadSessionArtifacts(client, 'A', { replace: true });
    await newer;
    first.resolve([{ type: 'file', path: '/1.md', timestamp: 3 }]);
    await older;
    expect(shownPaths()).toEqual(['/1.md']);
  });
});
