import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

let confirm;
let toast;

beforeEach(async () => {
  vi.resetModules();
  document.body.innerHTML = `
    <div id="confirm-dialog-overlay" class="hidden">
      <p id="confirm-dialog-message"></p>
      <button id="confirm-dialog-cancel">取消</button>
      <button id="confirm-dialog-ok">确定</button>
    </div>`;
  confirm = await import('../src/shell/confirm.js');
  toast = await import('../src/shell/toast.js');
});

afterEach(() => vi.useRealTimers());

const overlay = () => document.getElementById('confirm-dialog-overlay');
const message = () => document.getElementById('confirm-dialog-message').textContent;
const click = (id) => document.getElementById(id).click();

describe('showConfirm', () => {
  it.each([['confirm-dialog-ok', true], ['confirm-dialog-cancel', false]])('a click on %s answers %s and hides the dialog', async (button, answer) => {
    const asked = confirm.showConfirm('<b>删除？</b>');
    expect(overlay().classList.contains('hidden')).toBe(false);
    expect(message()).toBe('<b>删除？</b>');
    click(button);
    await expect(asked).resolves.toBe(answer);
    expect(overlay().classList.contains('hidden')).toBe(true);
  });

  it('lets a second question wait until the first is answered, first in first out', async () => {
    const first = confirm.showConfirm('first');
    const second = confirm.showConfirm('second');
    const third = confirm.showConfirm('third');
    expect(message()).toBe('first');
    click('confirm-dialog-ok');
    expect(await first).toBe(true);
    expect(message()).toBe('second');
    expect(overlay().classList.contains('hidden')).toBe(false);
    click('confirm-dialog-cancel');
    expect(await second).toBe(false);
    expect(message()).toBe('third');
    click('confirm-dialog-ok');
    expect(await third).toBe(true);
    expect(overlay().classList.contains('hidden')).toBe(true);
  });

  it('answers false without a dialog in the page', async () => {
    document.body.innerHTML = '';
    await expect(confirm.showConfirm('x')).resolves.toBe(false);
  });
});

describe('showToast', () => {
  beforeEach(() => vi.useFakeTimers());

  it('shows title and lines literally, in a numbered list', () => {
    const element = toast.showToast('info', '<img src=x onerror=alert(1)>', ['a & b', '<i>c</i>']);
    expect(element.querySelector('img')).toBeNull();
    expect(element.querySelector('.plugin-toast-title').textContent).toBe('<img src=x onerror=alert(1)>');
    expect([...element.querySelectorAll('ol li')].map((item) => item.textContent)).toEqual(['a & b', '<i>c</i>']);
    expect(element.querySelector('.plugin-toast-icon').textContent).toBe('ℹ️');
    expect(document.getElementById('plugin-toast-container').lastElementChild).toBe(element);
    expect(document.querySelectorAll('#plugin-toast-style')).toHaveLength(1);
  });

  it('removes success and info toasts after 8.3 s and keeps error toasts until clicked', () => {
    const success = toast.showToast('success', 'ok');
    const error = toast.showToast('error', 'bad');
    vi.advanceTimersByTime(8299);
    expect(success.isConnected).toBe(true);
    vi.advanceTimersByTime(1);
    expect(success.isConnected).toBe(false);
    vi.advanceTimersByTime(60_000);
    expect(error.isConnected).toBe(true);
    error.click();
    vi.advanceTimersByTime(300);
    expect(error.isConnected).toBe(false);
  });

  it('dismisses once, and does nothing for a toast already gone', () => {
    const element = toast.showToast('info', 'installing');
    toast.dismissToast(element);
    vi.advanceTimersByTime(300);
    expect(element.isConnected).toBe(false);
    expect(() => toast.dismissToast(element)).not.toThrow();
    expect(() => toast.dismissToast(null)).not.toThrow();
  });
});

describe('quitting when the main window is closed without a tray', () => {
  // The host's question arrives as a delivered event; the page answers by exiting or not.
  async function wired(activeRuns, confirmAnswers = []) {
    vi.doMock('../src/host/index.js', async (importOriginal) => {
      const real = await importOriginal();
      const handlers = [];
      return { ...real, listen: vi.fn(async (event, handler) => { handlers.push([event, handler]); return () => {}; }), handlers };
    });
    const host = await import('../src/host/index.js');
    const { wireQuitOnClose, QUIT_REQUESTED_EVENT } = await import('../src/shell/quit.js');
    const quit = vi.fn(async () => {});
    const confirmQuit = vi.fn(async () => confirmAnswers.shift() ?? false);
    await wireQuitOnClose({ activeRunCount: () => activeRuns, confirm: confirmQuit, quit });
    const [[event, handler]] = host.handlers;
    expect(event).toBe(QUIT_REQUESTED_EVENT);
    vi.doUnmock('../src/host/index.js');
    return { ask: () => handler({ event, payload: null }), quit, confirmQuit };
  }

  it('quits at once while nothing runs', async () => {
    const { ask, quit, confirmQuit } = await wired(0);
    await ask();
    expect(confirmQuit).not.toHaveBeenCalled();
    expect(quit).toHaveBeenCalledWith(0);
  });

  it('asks first while a run is going, and quits only on yes; a second close during the question is the same one', async () => {
    const { t } = await import('../src/i18n/index.js');
    const { ask, quit, confirmQuit } = await wired(2, [false, true]);
    await Promise.all([ask(), ask()]);
    expect(confirmQuit).toHaveBeenCalledTimes(1);
    expect(confirmQuit).toHaveBeenCalledWith(t('app.confirm_quit_running', 2));
    expect(quit).not.toHaveBeenCalled();
    await ask();
    expect(quit).toHaveBeenCalledWith(0);
  });
});
