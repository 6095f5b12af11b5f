// What the knowledge panel shows as data: the category tabs in display order, the root
// folder as the user reads it, and an entry's size line.
import { PRODUCT_EMOJI } from "../common/constants";
import type { KnowledgeFileEntry } from "../common/ipc/types";

export interface KnowledgeTab {
  id: "skills" | "agents" | "uploads" | "preferences";
  label: string;
  emoji: string;
}

export const KNOWLEDGE_TABS: KnowledgeTab[] = [
  { id: "skills", label: "Skills", emoji: PRODUCT_EMOJI },
  { id: "agents", label: "Agent knowledge", emoji: "🤖" },
  { id: "uploads", label: "Uploads", emoji: "📎" },
  { id: "preferences", label: "Preferences", emoji: "⚙️" },
];

export const KNOWLEDGE_FILE_FILTER = { name: "Knowledge files", extensions: ["md", "txt", "json", "markdown"] };

/** The root with everything up to and including the last folder named "tavrin" and the
 *  slash after it replaced by "tavrin/"; a path without such a folder shows whole. */
export function shownRootPath(root: string): string {
  const parts = root.split("/");
  for (let i = parts.length - 2; i >= 0; i--) {
    if (parts[i] === "tavrin") return ["tavrin", ...parts.slice(i + 1)].join("/");
  }
  return root;
}

/** "0.5 KB · skills". */
export function knowledgeSizeText(entry: Pick<KnowledgeFileEntry, "size_bytes" | "category">): string {
  return `${(entry.size_bytes / 1024).toFixed(1)} KB · ${entry.category}`;
}
