import { afterEach, describe, expect, it } from 'vitest';
import { applyHighlight, setActiveNav } from '../src/sidebar/highlight.js';

function sidebarList() {
  document.body.innerHTML = `
    <button id="new-session-btn"></button><button id="scheduler-btn"></button>
    <button id="plugins-btn"></button><button id="settings-btn"></button>
    <div id="session-list">
      <div class="local-agent-card" data-agent-id="main"></div>
      <div class="agent-session-list" data-agent-id="main">
        <div class="session-item agent-session-item" data-session-id="s1"></div>
        <div class="session-item agent-session-item" data-session-id="s2"></div>
      </div>
      <div class="local-agent-card" data-agent-id="other"></div>
      <div class="local-agent-card router-session-item" data-session-id="__router__"></div>
      <div class="local-agent-card cloud-agent-card" data-cloud-chatroom-id="7" data-session-id="c7"></div>
    </div>`;
  return document.getElementById('session-list');
}

const activeEntries = (list) => [...list.querySelectorAll('.active')]
  .map((node) => node.dataset.sessionId ?? node.dataset.agentId);

const base = { selectedAgentId: 'main', currentSession: 's2', activeCloudChatroom: null, routerActive: false };

describe('sidebar highlight', () => {
  afterEach(() => setActiveNav(null));

  it.each([
    ['the selected agent and its open conversation', {}, ['main', 's2']],
    ['the open cloud conversation instead of the local agent', { activeCloudChatroom: 7, currentSession: 'c7' }, ['c7']],
    ['only the router while routing is open', { routerActive: true, activeCloudChatroom: 7, currentSession: '__router__' }, ['__router__']],
    ['nothing for an agent that is not listed', { selectedAgentId: 'gone', currentSession: null }, []],
  ])('marks %s', (name, change, expected) => {
    const list = sidebarList();
    applyHighlight(list, { ...base, ...change }, null);
    expect(activeEntries(list)).toEqual(expected);
  });

  it('a view over the chat leaves no entry active and marks only its own button', () => {
    const list = sidebarList();
    applyHighlight(list, base, null);
    setActiveNav('scheduler');
    applyHighlight(list, base);
    expect(activeEntries(list)).toEqual([]);
    expect([...document.querySelectorAll('button.active')].map((button) => button.id)).toEqual(['scheduler-btn']);
    setActiveNav('unknown');
    applyHighlight(list, base);
    expect(document.querySelectorAll('button.active')).toHaveLength(0);
    expect(activeEntries(list)).toEqual(['main', 's2']);
  });
});
