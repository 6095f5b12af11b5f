// The composer's pending attachments as a list: adding newly staged ones and removing one
// by its id (which also deletes its staged copy).
import { removeStagedAttachments } from "./attachmentClient";
import type { ChatAttachment } from "../common/ipc/types";

/** The pending list with the staged attachments whose path is not pending yet appended,
 *  in the order the back end returned them. */
export function withAdded(pending: ChatAttachment[], staged: ChatAttachment[]): ChatAttachment[] {
  const paths = new Set(pending.map((a) => a.path));
  const added: ChatAttachment[] = [];
  for (const a of staged) {
    if (paths.has(a.path)) continue;
    paths.add(a.path);
    added.push(a);
  }
  return added.length === 0 ? pending : [...pending, ...added];
}

/** The pending list without the attachment `id`; the staged copy of its first entry is
 *  deleted in the background, and a failure of that is not reported. */
export function withoutAttachment(pending: ChatAttachment[], id: string): ChatAttachment[] {
  const first = pending.find((a) => a.id === id);
  if (!first) return pending;
  removeStagedAttachments([first.path]).catch(() => undefined);
  return pending.filter((a) => a.id !== id);
}
