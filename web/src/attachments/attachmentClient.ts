// The attachment client: staging picked files in the back end's staging folder, the text
// of staged files for a prompt, and removal of staged copies.
import { invoke } from "../ipc/bridge";

/** A staged attachment, as `stage_chat_attachments` returns it. */
export interface ChatAttachment {
  id: string;
  name: string;
  path: string;
  mime: string;
  kind: "image" | "text" | "file" | string;
  sizeBytes: number;
}

/** Deletes staged copies; nothing for an empty list. */
export async function removeStagedAttachments(paths: string[]): Promise<void> {
  if (paths.length === 0) return;
  await invoke("remove_staged_attachments", { paths });
}
