// The composer's pending attachments as removable chips.
import { FileText, Paperclip, X } from "lucide-preact";
import { convertFileSrc } from "../common/ipc/appShell";
import type { ChatAttachment } from "../common/ipc/types";

/** "500 B", "2.0 KB", "3.0 MB". */
export function attachmentSizeText(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}

interface AttachmentChipsProps {
  attachments: ChatAttachment[];
  disabled: boolean;
  onRemove: (id: string) => void;
}

export function AttachmentChips({ attachments, disabled, onRemove }: AttachmentChipsProps) {
  if (attachments.length === 0) return null;
  return (
    <ul class="composer-attachments" aria-label="Attachments">
      {attachments.map((a) => (
        <li key={a.id} class="attachment-chip">
          {a.kind === "image" ? (
            <img class="attachment-thumb" src={convertFileSrc(a.path)} alt="" />
          ) : (
            <span class="attachment-icon">
              {a.kind === "text" ? <FileText size={18} aria-hidden="true" /> : <Paperclip size={18} aria-hidden="true" />}
            </span>
          )}
          <span class="attachment-meta">
            <span class="attachment-name" title={a.name}>
              {a.name}
            </span>
            <span class="attachment-size">{attachmentSizeText(a.sizeBytes)}</span>
          </span>
          <button
            type="button"
            class="attachment-remove"
            aria-label={`Remove ${a.name}`}
            disabled={disabled}
            onClick={() => onRemove(a.id)}
          >
            <X size={14} aria-hidden="true" />
          </button>
        </li>
      ))}
    </ul>
  );
}
