// The Sudo Gate: the review of a flagged shell command before it runs.
import { TriangleAlert } from "lucide-preact";
import { GateDialog } from "./GateDialog";
import type { SudoGateState } from "./useCommandExecution";

export function SudoGateDialog({ gate, onResolve }: { gate: SudoGateState; onResolve: (approved: boolean) => void }) {
  if (!gate.open) return null;
  return (
    <GateDialog id="sudo-gate-title" title="Review command">
      <p class="danger-modal-text">This command may be risky or need elevated privileges. Approve only if you trust it.</p>
      <div class="danger-modal-row">
        <span class="danger-modal-label">
          <TriangleAlert size={14} aria-hidden="true" /> Reason
        </span>
        <span>{gate.reason}</span>
      </div>
      {gate.hint && <p class="knowledge-muted">{gate.hint}</p>}
      <div class="danger-modal-row">
        <span class="danger-modal-label">Command</span>
        <pre class="cmd-preview">{gate.command}</pre>
      </div>
      <div class="onboarding-actions">
        <button type="button" class="btn secondary" onClick={() => onResolve(false)}>
          Deny
        </button>
        <button type="button" class="btn danger" onClick={() => onResolve(true)}>
          Approve
        </button>
      </div>
    </GateDialog>
  );
}
