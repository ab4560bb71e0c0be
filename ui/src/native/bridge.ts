// The page side of the native bridge: one JSON message per call each way.
// Page → native through window.__KAVELO_IPC__.postMessage; native → page
// through window.__KAVELO_IPC_RECEIVE__, which this module defines.

export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };

export type WindowOp =
  | 'close'
  | 'hide'
  | 'show'
  | 'minimize'
  | 'toggleMaximize'
  | 'startDragging'
  | 'setFocus';

export interface IpcTransport {
  postMessage(text: string): void;
}

declare global {
  interface Window {
    __KAVELO_IPC__?: IpcTransport;
    __KAVELO_IPC_RECEIVE__?: (message: unknown) => void;
  }
}

/** The text a call fails with when the page runs outside the program's window. */
export const NO_NATIVE_SIDE = 'Kavelo is not connected to this page.';

type Handler = (payload: unknown) => void;
interface Pending {
  resolve(value: unknown): void;
  reject(reason: unknown): void;
}

export class Bridge {
  private nextId = 1;
  private readonly pending = new Map<number, Pending>();
  private readonly listeners = new Map<string, Set<Handler>>();

  constructor(private readonly transport: () => IpcTransport | undefined) {}

  /** Calls a native command; resolves with its value or rejects with its error text. */
  call<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
    return this.send({ kind: 'call', cmd, args }) as Promise<T>;
  }

  /** Runs one of the shell's window operations on this page's own window. */
  window(op: WindowOp): Promise<void> {
    return this.send({ kind: 'window', op }).then(() => undefined);
  }

  /** Sends an event to every open page, this one included. */
  emit(event: string, payload: unknown): Promise<void> {
    return this.send({ kind: 'emit', event, payload }).then(() => undefined);
  }

  /**
   * Subscribes to a named event. Events reach every page and are filtered
   * here, so the subscription holds at once and the returned operation
   * undoes it whenever it runs, even before any event has arrived.
   */
  listen(event: string, handler: Handler): () => void {
    // Wrap so that subscribing the same function twice gives two independent subscriptions.
    const entry: Handler = (payload) => handler(payload);
    let set = this.listeners.get(event);
    if (!set) this.listeners.set(event, (set = new Set()));
    set.add(entry);
    return () => {
      const current = this.listeners.get(event);
      if (!current) return;
      current.delete(entry);
      if (current.size === 0) this.listeners.delete(event);
    };
  }

  /** Handles one message from the native side (an object, or its JSON text). */
  receive(message: unknown): void {
    let msg = message;
    if (typeof msg === 'string') {
      try {
        msg = JSON.parse(msg);
      } catch {
        return;
      }
    }
    if (typeof msg !== 'object' || msg === null) return;
    const m = msg as Record<string, unknown>;
    if (m.kind === 'reply' && typeof m.id === 'number') {
      const waiter = this.pending.get(m.id);
      if (!waiter) return;
      this.pending.delete(m.id);
      if (m.ok === true) waiter.resolve(m.value === undefined ? null : m.value);
      else waiter.reject(typeof m.error === 'string' ? m.error : (m.error ?? null));
    } else if (m.kind === 'event' && typeof m.event === 'string') {
      const set = this.listeners.get(m.event);
      if (!set) return;
      const payload = m.payload === undefined ? null : m.payload;
      // A handler may unsubscribe others while this delivery runs: skip those.
      for (const handler of [...set]) {
        if (!set.has(handler)) continue;
        try {
          handler(payload);
        } catch (err) {
          console.error(err);
        }
      }
    }
  }

  private send(body: Record<string, unknown>): Promise<unknown> {
    const transport = this.transport();
    if (!transport) return Promise.reject(NO_NATIVE_SIDE);
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject });
      try {
        transport.postMessage(JSON.stringify({ ...body, id }));
      } catch (err) {
        this.pending.delete(id);
        reject(err);
      }
    });
  }
}

/** The page's one bridge, bound to the window the shell prepared. */
export const bridge = new Bridge(() => window.__KAVELO_IPC__);
window.__KAVELO_IPC_RECEIVE__ = (message) => bridge.receive(message);

export const listen_event = (event: string, handler: Handler) => bridge.listen(event, handler);
