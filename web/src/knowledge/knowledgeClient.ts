// The knowledge store's client: one back-end command per operation, and the file picker
// for new knowledge files.
import { invoke } from "../ipc/bridge";
import { pickPaths, type DialogFilter } from "../ipc/shell";

export interface KnowledgeFileEntry {
  id: string;
  name: string;
  category: string;
  path: string;
  size_bytes: number;
  updated_at: string;
  extension: string;
}

export interface SkillPackInfo {
  id: string;
  name: string;
  description: string;
  skillCount: number;
  [key: string]: unknown;
}

export const listKnowledgeFiles = (category: string | null) =>
  invoke<KnowledgeFileEntry[]>("list_knowledge_files", { category });
export const importKnowledgeFiles = (sourcePaths: string[], category: string) =>
  invoke<KnowledgeFileEntry[]>("import_knowledge_files", { sourcePaths, category });
export const deleteKnowledgeFile = (id: string) => invoke<null>("delete_knowledge_file", { id });
export const getKnowledgeRoot = () => invoke<string>("get_knowledge_root");
export const listSkillPacks = () => invoke<SkillPackInfo[]>("list_skill_packs");
export const installSkillPack = (packId: string) => invoke<KnowledgeFileEntry[]>("install_skill_pack", { packId });
export const appendUserPreference = (note: string, source: string | null) =>
  invoke<null>("append_user_preference", { note, source });
export const getAgentContextBundle = () => invoke<string>("get_agent_context_bundle");

/** Several files, no folders, of the given kinds; an empty list when cancelled. */
export function pickFiles(filters: DialogFilter[]): Promise<string[]> {
  return pickPaths({ multiple: true, directory: false, filters });
}
