// A finished shell command in the chat: its state, exit code, duration, message, working
// folder and output, with a toggle that replays the output in a terminal view.
import { CircleCheck, CircleX, Clock, Monitor, Terminal, TriangleAlert } from "lucide-preact";
import { useMemo, useState } from "preact/hooks";
import type { CommandResult } from "../common/messages";
import { LiveTerminal } from "./LiveTerminal";
import { blockOutput, capOutput } from "./output";

export const STATE_LABELS: Record<string, string> = {
  completed: "Completed",
  failed: "Failed",
  timeout: "Timed out",
  stalled: "Stalled",
  incomplete: "Incomplete",
  stopped: "Stopped",
};

export type BlockTone = "success" | "warning" | "failed";

export function blockTone(success: boolean, state?: string): BlockTone {
  if (state === "completed" || (success && !state)) return "success";
  if (state === "stalled" || state === "timeout" || state === "stopped") return "warning";
  return "failed";
}

/** A duration with one decimal; one that rounds to nothing reads "<0.1s", not "0.0s". */
export function durationText(ms: number): string {
  const seconds = (ms / 1000).toFixed(1);
  return seconds === "0.0" ? "<0.1s" : `${seconds}s`;
}

export function ShellCommandBlock({ command, result }: { command: string; result: CommandResult }) {
  const [terminal, setTerminal] = useState(false);
  const output = useMemo(() => capOutput(blockOutput(result)), [result]);
  const tone = blockTone(result.success, result.state);
  const Icon =
    result.state === "timeout" ? Clock : result.state === "stalled" ? TriangleAlert : result.success ? CircleCheck : CircleX;
  const code = result.status_code;
  return (
    <div class={`shell-command-block ${tone}`}>
      <div class="shell-command-header">
        <Icon size={16} class={`shell-command-icon ${tone}`} aria-hidden="true" />
        <Terminal size={14} aria-hidden="true" />
        <code class="shell-command-text">{command}</code>
        {result.state && (
          <span class={`shell-command-state state-${result.state}`}>{STATE_LABELS[result.state] ?? ""}</span>
        )}
        {code !== undefined && code !== null && code >= 0 && <span class="shell-command-exit">exit {code}</span>}
        {result.duration_ms !== undefined && result.duration_ms !== null && result.duration_ms > 0 && (
          <span class="shell-command-duration">{durationText(result.duration_ms)}</span>
        )}
      </div>
      {result.message && <p class="shell-command-message">{result.message}</p>}
      {result.cwd && (
        <p class="shell-command-cwd" title="Working directory">
          cwd: {result.cwd}
        </p>
      )}
      <button
        type="button"
        class="shell-command-toggle"
        title="Toggle ANSI terminal view (replay uses summary text)"
        aria-pressed={terminal}
        onClick={() => setTerminal(!terminal)}
      >
        <Monitor size={13} aria-hidden="true" />
        {terminal ? "Hide terminal" : "Terminal view"}
      </button>
      {terminal ? (
        <LiveTerminal active streaming={false} initialText={result.terminalText || output} className="shell-command-live" />
      ) : (
        <pre class="shell-command-output">{output}</pre>
      )}
    </div>
  );
}
