// The composer's use of the attachment client: picking and staging files for the pending
// list, their text for the prompt, and removing one chip.
import { removeStagedAttachments, type ChatAttachment } from "../attachments/attachmentClient";
import { invoke } from "../ipc/bridge";
import { pickPaths } from "../ipc/shell";

const FILTERS = [
  { name: "Images", extensions: ["png", "jpg", "jpeg", "gif", "webp", "heic"] },
  { name: "Documents", extensions: ["txt", "md", "markdown", "json", "csv", "pdf", "xml", "html", "htm"] },
];

/** The pending list with newly picked and staged files appended (each path once). */
export async function pickAndStage(pending: ChatAttachment[]): Promise<ChatAttachment[]> {
  const paths = await pickPaths({ multiple: true, directory: false, filters: FILTERS });
  if (paths.length === 0) return pending;
  const staged = await invoke<ChatAttachment[]>("stage_chat_attachments", { sourcePaths: paths });
  const known = new Set(pending.map((a) => a.path));
  return [...pending, ...staged.filter((a) => !known.has(a.path))];
}

export async function formatAttachmentsForPrompt(paths: string[]): Promise<string> {
  if (paths.length === 0) return "";
  return invoke<string>("format_attachments_for_prompt", { paths });
}

/** The pending list without the attachment `id`; its staged copy is deleted. */
export function withoutAttachment(pending: ChatAttachment[], id: string): ChatAttachment[] {
  const gone = pending.find((a) => a.id === id);
  if (gone) removeStagedAttachments([gone.path]).catch(() => undefined);
  return pending.filter((a) => a.id !== id);
}
