// The composer's attach button: picks pictures or documents, stages them and appends the
// new ones to the pending list. A failing pick or staging only reaches the console.
import { Paperclip } from "lucide-preact";
import { pickAndStageAttachments } from "./attachmentClient";
import { useLatest } from "../common/useLatest";
import { withAdded } from "./pending";
import type { ChatAttachment } from "../common/ipc/types";

export interface AttachButtonProps {
  /** The pending attachments and their setter (the frame's `pendingAttachments`). */
  pending: ChatAttachment[];
  onChange: (list: ChatAttachment[]) => void;
  /** While a request is in progress. */
  disabled: boolean;
  /** The text "Attach" beside the icon (not compact and nothing attached). */
  showLabel: boolean;
}

export function AttachButton({ pending, onChange, disabled, showLabel }: AttachButtonProps) {
  // The list as it is when the picker answers, not as it was when it opened.
  const latest = useLatest(pending);
  const attach = async () => {
    try {
      const staged = await pickAndStageAttachments();
      if (staged.length === 0) return;
      const next = withAdded(latest.current, staged);
      if (next !== latest.current) onChange(next);
    } catch (e) {
      console.error("Attach files:", e);
    }
  };
  return (
    <button
      type="button"
      class="composer-tool-btn"
      title="Attach pictures or files"
      aria-label="Attach pictures or files"
      disabled={disabled}
      onClick={() => void attach()}
    >
      <Paperclip size={18} aria-hidden="true" />
      {showLabel && <span class="composer-tool-label">Attach</span>}
    </button>
  );
}
