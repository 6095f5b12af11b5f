// The raw terminal output of one run, for the replay in its command block: the shell
// output buffer is emptied before the run and read once the run's final progress event has
// arrived. Events travel apart from the command's answer, so the last chunks can trail it;
// waiting for that event also keeps the live terminal up until it has shown every line.
// Only a final event after this run's own "started" counts: the trailing events of a run
// stopped before it end nothing. Should the event never come (a lost event stream), the
// run ends after five seconds.
import { onRunProgress } from "./shellSession";
import { clearShellOutput, SHELL_OUTPUT_KEEP, shellOutputText, type ShellOutputBuffer } from "./thinking";

export const SETTLE_MS = 5000;
const RUNNING_PHASES = new Set(["started", "running"]);

export interface Captured<T> {
  value: T;
  terminal: string;
}

/** Runs `run` (the shell run of `command`) and keeps its terminal output. */
export type CaptureRun = <T>(command: string, run: () => Promise<T>) => Promise<Captured<T>>;

export function terminalCapture(buffer: ShellOutputBuffer, settleMs = SETTLE_MS): CaptureRun {
  return async <T,>(_command: string, run: () => Promise<T>): Promise<Captured<T>> => {
    clearShellOutput(buffer);
    let begun = false;
    let finished = false;
    let wake: () => void = () => undefined;
    const ended = new Promise<void>((resolve) => (wake = resolve));
    const stop = onRunProgress((p) => {
      if (p.phase === "started") begun = true;
      if (!begun || RUNNING_PHASES.has(p.phase)) return;
      finished = true;
      wake();
    });
    try {
      const value = await run();
      if (!finished) await Promise.race([ended, new Promise((r) => setTimeout(r, settleMs))]);
      return { value, terminal: shellOutputText(buffer).slice(-SHELL_OUTPUT_KEEP) };
    } finally {
      stop.then((s) => s()).catch(() => undefined);
    }
  };
}
