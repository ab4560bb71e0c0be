export {};

interface MockMessage {
  kind: 'call' | 'window' | 'emit';
  id: number;
  cmd?: string;
  args?: Record<string, unknown>;
  op?: string;
  event?: string;
  payload?: unknown;
}
type MockReply = { ok: true; value?: unknown } | { ok: false; error: unknown };

declare global {
  interface Window {
    __kaveloMock: {
      messages: MockMessage[];
      handlers: Record<string, MockReply | 'hold' | ((args: Record<string, unknown>) => MockReply)>;
      reset(handlers?: Window['__kaveloMock']['handlers']): void;
      on(cmd: string, reply: MockReply | 'hold' | ((args: Record<string, unknown>) => MockReply)): void;
      calls(cmd?: string): MockMessage[];
      release(cmd: string, reply: MockReply): void;
      event(event: string, payload: unknown): void;
    };
  }
}
