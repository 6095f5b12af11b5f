// A transport that answers commands from a table of handlers and records every call.
import { setTransport } from "../../src/common/ipc/bridge";
import type { ArgsOf, CommandName, ResultOf } from "../../src/common/ipc/commands";

/** A command's handler: its arguments as the contract has them, its result or a promise
 *  of it; throwing fails the call. */
export type Handler<K extends CommandName> = (args: ArgsOf<K>) => ResultOf<K> | Promise<ResultOf<K>>;
export type Handlers = { [K in CommandName]?: Handler<K> };

export interface FakeBridge {
  calls: [string, Record<string, unknown>][];
  names(): string[];
}

/** Installs the fake; a handler that throws fails the call with that text, a missing
 *  handler fails with the bridge's not-found text. */
export function fakeBridge(handlers: Handlers): FakeBridge {
  const calls: [string, Record<string, unknown>][] = [];
  setTransport({
    async invoke(cmd, args) {
      calls.push([cmd, args]);
      const h = handlers[cmd as CommandName] as ((a: unknown) => unknown) | undefined;
      if (!h) throw new Error(`command ${cmd} not found`);
      return h(args);
    },
    start() {},
  });
  return { calls, names: () => calls.map(([c]) => c) };
}
