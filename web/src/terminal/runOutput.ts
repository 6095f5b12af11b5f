// The shell output of the run the page follows, in the order of the event stream: the
// chunks between a run's "started" progress event and its final one. What comes outside
// that window belongs to no run the page shows: what the shell prints between runs, and
// the late output of a run the user stopped (its events can trail the Stop by seconds when
// it printed fast). A Stop closes the window at once; the next run's "started" opens it.
// One subscription to each shell event for the whole page; listeners come and go.
import type { Unlisten } from "../common/ipc/bridge";
import { onRunProgress, onShellOutput } from "./shellSession";

type Handler = (chunk: string) => void;

const handlers = new Set<Handler>();
let open = false;
let subscribed: Promise<unknown> | null = null;

const FINAL = (phase: string) => phase !== "started" && phase !== "running";

function subscribe(): Promise<unknown> {
  subscribed ??= Promise.all([
    onRunProgress((p) => {
      if (p.phase === "started") open = true;
      else if (FINAL(p.phase)) open = false;
    }),
    onShellOutput((chunk) => {
      if (!open) return;
      for (const fn of [...handlers]) fn(chunk);
    }),
  ]);
  return subscribed;
}

/** Calls `handler` with each chunk of the followed run's output. */
export async function onRunOutput(handler: Handler): Promise<Unlisten> {
  const entry: Handler = (chunk) => handler(chunk);
  handlers.add(entry);
  await subscribe();
  return () => {
    handlers.delete(entry);
  };
}

/** The user stopped the run: its output from now on is not shown. */
export function closeRunOutput(): void {
  open = false;
}
