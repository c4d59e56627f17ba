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
