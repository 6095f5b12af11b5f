// The attachment client: staging picked files in the back end's staging folder, the text
// of staged files for a prompt, and removal of staged copies.
import { invoke } from "../common/ipc/bridge";
import { pickPaths } from "../common/ipc/appShell";
import type { ChatAttachment } from "../common/ipc/types";

export const ATTACHMENT_FILTERS = [
  { name: "Images", extensions: ["png", "jpg", "jpeg", "gif", "webp", "heic"] },
  { name: "Documents", extensions: ["txt", "md", "markdown", "json", "csv", "pdf", "xml", "html", "htm"] },
];

/** Opens the picker and stages what was picked; cancelled gives an empty list without a
 *  call to the back end. */
export async function pickAndStageAttachments(): Promise<ChatAttachment[]> {
  const sourcePaths = await pickPaths({ multiple: true, directory: false, filters: ATTACHMENT_FILTERS });
  if (sourcePaths.length === 0) return [];
  return invoke("stage_chat_attachments", { sourcePaths });
}

/** The text that inlines the staged files into a prompt; empty for no files. */
export async function formatAttachmentsForPrompt(paths: string[]): Promise<string> {
  if (paths.length === 0) return "";
  return invoke("format_attachments_for_prompt", { paths });
}

/** Deletes staged copies; nothing for an empty list. */
export async function removeStagedAttachments(paths: string[]): Promise<void> {
  if (paths.length === 0) return;
  await invoke("remove_staged_attachments", { paths });
}
