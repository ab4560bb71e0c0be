import { describe, expect, it, vi } from 'vitest';
import { Bridge, NO_NATIVE_SIDE } from './bridge';

function setup() {
  const sent: Record<string, unknown>[] = [];
  const bridge = new Bridge(() => ({ postMessage: (text: string) => void sent.push(JSON.parse(text)) }));
  return { bridge, sent };
}

describe('Bridge calls', () => {
  it('matches replies to calls by id, in any order', async () => {
    const { bridge, sent } = setup();
    const a = bridge.call('app_state');
    const b = bridge.call('remove_source', { id: 's1' });
    expect(sent).toEqual([
      { kind: 'call', cmd: 'app_state', args: {}, id: 1 },
      { kind: 'call', cmd: 'remove_source', args: { id: 's1' }, id: 2 },
    ]);
    bridge.receive({ kind: 'reply', id: 2, ok: false, error: 'Capture not found' });
    bridge.receive({ kind: 'reply', id: 1, ok: true, value: { signedIn: false } });
    await expect(a).resolves.toEqual({ signedIn: false });
    await expect(b).rejects.toBe('Capture not found');
  });

  it('leaves absent arguments out and keeps null ones', () => {
    const { bridge, sent } = setup();
    void bridge.call('capture_now', { kind: undefined });
    void bridge.call('pin_target', { hwnd: null });
    expect(sent.map((m) => m.args)).toEqual([{}, { hwnd: null }]);
  });

  it('answers each id once and ignores unknown or malformed replies', async () => {
    const { bridge } = setup();
    const call = bridge.call('open_url', { url: 'https://x.test' });
    for (const junk of [null, 7, 'not json', { kind: 'reply', id: 99, ok: true }, { kind: 'reply', id: '1', ok: true }]) {
      bridge.receive(junk);
    }
    bridge.receive(JSON.stringify({ kind: 'reply', id: 1, ok: true }));
    bridge.receive({ kind: 'reply', id: 1, ok: false, error: 'late duplicate' });
    await expect(call).resolves.toBeNull();
  });

  it('rejects at once without a native side', async () => {
    const bridge = new Bridge(() => undefined);
    await expect(bridge.call('app_state')).rejects.toBe(NO_NATIVE_SIDE);
  });

  it('sends window operations and emits with the same ids', async () => {
    const { bridge, sent } = setup();
    const op = bridge.window('startDragging');
    const emit = bridge.emit('auto-render', null);
    expect(sent).toEqual([
      { kind: 'window', op: 'startDragging', id: 1 },
      { kind: 'emit', event: 'auto-render', payload: null, id: 2 },
    ]);
    bridge.receive({ kind: 'reply', id: 1, ok: false, error: 'not allowed' });
    bridge.receive({ kind: 'reply', id: 2, ok: true, value: null });
    await expect(op).rejects.toBe('not allowed');
    await expect(emit).resolves.toBeUndefined();
  });
});

describe('Bridge events', () => {
  it('delivers by name, and an unsubscribe before any event leaves nothing behind', () => {
    const { bridge } = setup();
    const started = vi.fn();
    const done = vi.fn();
    bridge.listen('capture-started', started)();
    bridge.listen('capture-done', done);
    bridge.receive({ kind: 'event', event: 'capture-started', payload: { app: 'rhino' } });
    bridge.receive({ kind: 'event', event: 'capture-done', payload: { sources: [], note: null } });
    bridge.receive({ kind: 'event', event: 'capture-done' });
    expect(started).not.toHaveBeenCalled();
    expect(done.mock.calls).toEqual([[{ sources: [], note: null }], [null]]);
  });

  it('keeps two subscriptions of one handler apart', () => {
    const { bridge } = setup();
    const handler = vi.fn();
    const stopFirst = bridge.listen('auth-changed', handler);
    bridge.listen('auth-changed', handler);
    stopFirst();
    stopFirst();
    bridge.receive({ kind: 'event', event: 'auth-changed', payload: true });
    expect(handler).toHaveBeenCalledTimes(1);
  });

  it('skips a handler unsubscribed by an earlier one in the same delivery, and survives a throwing one', () => {
    const { bridge } = setup();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const second = vi.fn();
    let stopSecond = () => {};
    bridge.listen('sources-changed', () => {
      stopSecond();
      throw new Error('boom');
    });
    stopSecond = bridge.listen('sources-changed', second);
    const third = vi.fn();
    bridge.listen('sources-changed', third);
    bridge.receive({ kind: 'event', event: 'sources-changed', payload: [] });
    expect(second).not.toHaveBeenCalled();
    expect(third).toHaveBeenCalledWith([]);
  });
});
