// A stand-in for the program's native side, speaking the bridge protocol.
// Installed before the page's script runs (Playwright's init script, or an
// import in unit tests); tests steer it through window.__kaveloMock.
(function install() {
  const deliver = (message) => {
    // The shell answers asynchronously, with the message as a JSON value.
    Promise.resolve().then(() => window.__KAVELO_IPC_RECEIVE__?.(JSON.parse(JSON.stringify(message))));
  };
  const mock = {
    /** Every message the page sent, parsed, in order. */
    messages: [],
    /** Per command: a reply {ok, value} / {ok:false, error}, a function of the args giving one, or 'hold'. */
    handlers: {},
    held: [],
    reset(handlers = {}) {
      mock.messages = [];
      mock.handlers = { ...handlers };
      mock.held = [];
    },
    on(cmd, reply) {
      mock.handlers[cmd] = reply;
    },
    calls(cmd) {
      return mock.messages.filter((m) => m.kind === 'call' && (cmd === undefined || m.cmd === cmd));
    },
    /** Answers the oldest held call of cmd. */
    release(cmd, reply) {
      const i = mock.held.findIndex((m) => m.cmd === cmd);
      if (i < 0) throw new Error(`no held call of ${cmd}`);
      const [msg] = mock.held.splice(i, 1);
      deliver({ kind: 'reply', id: msg.id, ...reply });
    },
    event(event, payload) {
      deliver({ kind: 'event', event, payload });
    },
  };
  window.__KAVELO_IPC__ = {
    postMessage(text) {
      const msg = JSON.parse(text);
      mock.messages.push(msg);
      if (msg.kind === 'window') return deliver({ kind: 'reply', id: msg.id, ok: true, value: null });
      if (msg.kind === 'emit') {
        mock.event(msg.event, msg.payload);
        return deliver({ kind: 'reply', id: msg.id, ok: true, value: null });
      }
      const handler = mock.handlers[msg.cmd];
      if (handler === 'hold') return void mock.held.push(msg);
      const reply =
        handler === undefined
          ? { ok: false, error: `Command ${msg.cmd} not found` }
          : typeof handler === 'function'
            ? handler(msg.args)
            : handler;
      deliver({ kind: 'reply', id: msg.id, ...reply });
    },
  };
  window.__kaveloMock = mock;
})();
