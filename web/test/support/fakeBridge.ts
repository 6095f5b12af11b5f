// A transport that answers commands from a table of handlers and records every call.
import { setTransport } from "../../src/ipc/bridge";

export type Handler = (args: Record<string, unknown>) => unknown;

export interface FakeBridge {
  calls: [string, Record<string, unknown>][];
  names(): string[];
}

/** Installs the fake; a handler that throws fails the call with that text, a missing
 *  handler fails with the bridge's not-found text. */
export function fakeBridge(handlers: Record<string, Handler>): FakeBridge {
  const calls: [string, Record<string, unknown>][] = [];
  setTransport({
    async invoke(cmd, args) {
      calls.push([cmd, args]);
      const h = handlers[cmd];
      if (!h) throw new Error(`command ${cmd} not found`);
      return h(args);
    },
    start() {},
  });
  return { calls, names: () => calls.map(([c]) => c) };
}
