// A finished shell command in the chat: its state, exit code, duration, message, working
// folder and output.
import { CircleCheck, CircleX, Clock, Terminal, TriangleAlert } from "lucide-preact";
import type { CommandResult } from "../chat/messages";

export const STATE_LABELS: Record<string, string> = {
  completed: "Completed",
  failed: "Failed",
  timeout: "Timed out",
  stalled: "Stalled",
  incomplete: "Incomplete",
};

export type BlockTone = "success" | "warning" | "failed";

export function blockTone(success: boolean, state?: string): BlockTone {
  if (state === "completed" || (success && !state)) return "success";
  if (state === "stalled" || state === "timeout") return "warning";
  return "failed";
}

export function ShellCommandBlock({ command, result }: { command: string; result: CommandResult }) {
  const output = (result.stderr.trim() ? result.stderr : result.stdout).trim() || "(no output)";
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
        {result.duration_ms !== undefined && result.duration_ms > 0 && (
          <span class="shell-command-duration">{(result.duration_ms / 1000).toFixed(1)}s</span>
        )}
      </div>
      {result.message && <p class="shell-command-message">{result.message}</p>}
      {result.cwd && (
        <p class="shell-command-cwd" title="Working directory">
          cwd: {result.cwd}
        </p>
      )}
      <pre class="shell-command-output">{output}</pre>
    </div>
  );
}
