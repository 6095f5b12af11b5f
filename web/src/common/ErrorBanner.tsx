// A structured error as a banner: its message, its hint, its detail behind a toggle, its
// code, and, where the error has a remedy, a button for it.
import { ChevronDown, ChevronUp, CircleAlert } from "lucide-preact";
import { useState } from "preact/hooks";
import type { AgentErrorPayload } from "./ipc/types";

export interface BannerAction {
  label: string;
  onClick: () => void;
  busy?: boolean;
}

export function ErrorBanner({ payload, action }: { payload: AgentErrorPayload; action?: BannerAction }) {
  const [open, setOpen] = useState(false);
  const hasDetail = Boolean(payload.detail && payload.detail.trim());
  return (
    <div class="agent-error-banner" role="alert">
      <div class="agent-error-head">
        <CircleAlert size={16} aria-hidden="true" class="agent-error-icon" />
        <span class="agent-error-message">{payload.message}</span>
        {hasDetail && (
          <button type="button" class="agent-error-toggle" aria-expanded={open} onClick={() => setOpen(!open)}>
            Details
            {open ? <ChevronUp size={14} aria-hidden="true" /> : <ChevronDown size={14} aria-hidden="true" />}
          </button>
        )}
      </div>
      {payload.hint && <p class="agent-error-hint">{payload.hint}</p>}
      {hasDetail && open && <pre class="agent-error-detail">{payload.detail}</pre>}
      {action && (
        <button type="button" class="btn secondary agent-error-action" disabled={action.busy} onClick={action.onClick}>
          {action.label}
        </button>
      )}
      <span class="agent-error-code">{payload.code}</span>
    </div>
  );
}
