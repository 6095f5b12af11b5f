// The Path Gate: the review of a file tool's access outside the workspace.
import { GateDialog } from "./GateDialog";
import type { PathGateState } from "./useCommandExecution";

export function PathGateDialog({ gate, onResolve }: { gate: PathGateState; onResolve: (approved: boolean) => void }) {
  if (!gate.open) return null;
  return (
    <GateDialog id="path-gate-title" title="Access path outside workspace">
      <p class="danger-modal-text">
        The agent wants to access a path outside your workspace. Approve only if you trust this action.
      </p>
      <div class="danger-modal-row">
        <span class="danger-modal-label">Reason</span>
        <span>{gate.reason}</span>
      </div>
      {gate.target && (
        <div class="danger-modal-row">
          <span class="danger-modal-label">Path</span>
          <pre class="cmd-preview">{gate.target}</pre>
        </div>
      )}
      <div class="onboarding-actions">
        <button type="button" class="btn secondary" disabled={gate.busy} onClick={() => onResolve(false)}>
          Deny
        </button>
        <button type="button" class="btn primary" disabled={gate.busy} onClick={() => onResolve(true)}>
          Allow once
        </button>
      </div>
    </GateDialog>
  );
}
