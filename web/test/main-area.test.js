// The main area: one view over the chat at a time, and the chat's parts as the open
// conversation wants them whenever no view covers it.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { createMainArea } from '../src/main/main-area.js';

const shown = (id) => !document.getElementById(id).classList.contains('hidden');
const chatParts = () => ['messages-shell', 'input-area', 'router-bind-area'].map(shown);

let marks;
let area;
let views;

beforeEach(() => {
  document.body.innerHTML = '<div id="messages-shell"></div><div id="input-area"></div><div id="router-bind-area" class="hidden"></div>';
  marks = [];
  area = createMainArea({ markNav: (name) => marks.push(name) });
  views = {};
  for (const name of ['settings', 'scheduler', 'editor']) {
    const view = { show: vi.fn(), hide: vi.fn() };
    views[name] = { view, handle: area.register(name, { ...view, nav: name === 'editor' ? null : name }) };
  }
});

describe('main area', () => {
  it('opening a view closes the one before without giving the chat back in between', () => {
    views.scheduler.handle.open();
    area.setChatParts({ composer: false, bindArea: true });
    expect(chatParts()).toEqual([false, false, false]);
    views.settings.handle.open();
    expect(views.scheduler.view.hide).toHaveBeenCalledTimes(1);
    expect([area.openView(), marks]).toEqual(['settings', ['scheduler', 'settings']]);
    expect(chatParts()).toEqual([false, false, false]);
    views.settings.handle.close();
    expect([area.openView(), marks.at(-1), chatParts()]).toEqual([null, null, [true, false, true]]);
    // Closing a view that is not open changes nothing.
    views.scheduler.handle.close();
    expect(views.scheduler.view.hide).toHaveBeenCalledTimes(1);
  });

  it('keeps what the conversation decides while a view covers the chat, and tells who asked when the chat is back', () => {
    const back = vi.fn();
    area.onChatShown(back);
    views.editor.handle.open({ nav: 'new-agent' });
    expect(marks).toEqual(['new-agent']);
    area.setChatParts({ bindArea: true });
    expect(shown('router-bind-area')).toBe(false);
    views.editor.handle.open();
    expect(views.editor.view.show).toHaveBeenCalledTimes(1);
    expect(back).not.toHaveBeenCalled();
    area.showChat();
    expect([chatParts(), back.mock.calls.length]).toEqual([[true, true, true], 1]);
    views.scheduler.handle.toggle();
    views.scheduler.handle.toggle();
    expect([area.chatShown(), back.mock.calls.length]).toEqual([true, 2]);
  });
});
