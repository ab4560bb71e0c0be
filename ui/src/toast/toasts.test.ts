import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ToastService } from './toasts';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

const texts = (s: ToastService) => s.current().map((t) => t.text);

describe('ToastService', () => {
  it('keeps at most four, dropping the oldest at once', () => {
    const s = new ToastService();
    const seen: string[][] = [];
    s.subscribe((list) => seen.push(list.map((t) => t.text)));
    for (const text of ['a', 'b', 'c', 'd', 'e']) s.show('info', text);
    expect(texts(s)).toEqual(['b', 'c', 'd', 'e']);
    expect(seen.at(-1)).toEqual(['b', 'c', 'd', 'e']);
    expect(s.current().map((t) => t.id)).toEqual([2, 3, 4, 5]);
  });

  it.each([
    ['ok', 5000],
    ['info', 5000],
    ['error', 8000],
  ] as const)('a %s toast lives %i ms', (kind, ms) => {
    const s = new ToastService();
    s.show(kind, 'x');
    vi.advanceTimersByTime(ms - 1);
    expect(texts(s)).toEqual(['x']);
    vi.advanceTimersByTime(1);
    expect(texts(s)).toEqual([]);
  });

  it('an error toast given a longer lifetime keeps it', () => {
    const s = new ToastService();
    s.show('error', 'x', undefined, 12000);
    vi.advanceTimersByTime(11999);
    expect(texts(s)).toEqual(['x']);
  });

  it('closing early leaves the later timer nothing to do', () => {
    const s = new ToastService();
    const listener = vi.fn();
    const first = s.show('ok', 'first');
    s.show('ok', 'second');
    s.subscribe(listener);
    s.dismiss(first);
    expect(listener).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(4999);
    s.show('info', 'third');
    listener.mockClear();
    vi.advanceTimersByTime(1);
    // Only the second's own timer fired; the first's found nothing to remove.
    expect(listener).toHaveBeenCalledTimes(1);
    expect(texts(s)).toEqual(['third']);
  });
});
