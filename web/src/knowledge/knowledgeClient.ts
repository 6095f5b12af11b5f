// The knowledge store's client: one back-end command per operation, and the file picker
// for new knowledge files.
import { invoke } from "../common/ipc/bridge";
import { pickPaths } from "../common/ipc/appShell";
import type { DialogFilter } from "../common/ipc/types";

export const listKnowledgeFiles = (category: string | null) =>
  invoke("list_knowledge_files", { category });
export const importKnowledgeFiles = (sourcePaths: string[], category: string) =>
  invoke("import_knowledge_files", { sourcePaths, category });
export const deleteKnowledgeFile = (id: string) => invoke("delete_knowledge_file", { id });
export const getKnowledgeRoot = () => invoke("get_knowledge_root");
export const listSkillPacks = () => invoke("list_skill_packs");
export const installSkillPack = (packId: string) => invoke("install_skill_pack", { packId });
export const appendUserPreference = (note: string, source: string | null) =>
  invoke("append_user_preference", { note, source });

/** Several files, no folders, of the given kinds; an empty list when cancelled. */
export function pickFiles(filters: DialogFilter[]): Promise<string[]> {
  return pickPaths({ multiple: true, directory: false, filters });
}
