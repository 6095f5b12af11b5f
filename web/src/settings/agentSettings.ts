// The agent settings client: one back-end command per operation, each setter answering
// with the new settings record; the two pickers; and how a partial planner or flag change
// is completed from what the section holds.
import { invoke } from "../common/ipc/bridge";
import { pickPaths } from "../common/ipc/appShell";
import type { AgentSettingsDto } from "../common/ipc/types";

export interface PlannerArgs {
  enabled: boolean;
  model: string;
  useChatLocalModel: boolean;
  ggufPath: string;
}

export interface FlagArgs {
  useGgufForLocalChat: boolean;
  sandboxShellInYolo: boolean;
}

export const getAgentSettings = () => invoke("get_agent_settings");
export const setWorkspaceRoot = (path: string) => invoke("set_workspace_root", { path });
export const setTrustMode = (mode: "standard" | "yolo") => invoke("set_trust_mode", { mode });
export const setCommandPlanner = (a: PlannerArgs) => invoke("set_command_planner", { ...a });
export const setExperimentalFlags = (a: FlagArgs) => invoke("set_agent_experimental_flags", { ...a });
export const embeddedLlmStatus = () => invoke("embedded_llm_status");

/** The planner call for a change of some of its four values: each value not given is
 *  the settings' current one, or the field's text for the model and the GGUF path. */
export function plannerArgs(
  settings: AgentSettingsDto,
  modelText: string,
  ggufText: string,
  change: Partial<PlannerArgs>,
): PlannerArgs {
  return {
    enabled: change.enabled ?? settings.commandPlannerEnabled,
    model: change.model ?? modelText,
    useChatLocalModel: change.useChatLocalModel ?? settings.commandPlannerUseChatLocalModel,
    ggufPath: change.ggufPath ?? ggufText,
  };
}

/** The flags call for a change of one flag: the other keeps its current value. */
export function flagArgs(settings: AgentSettingsDto, change: Partial<FlagArgs>): FlagArgs {
  return {
    useGgufForLocalChat: change.useGgufForLocalChat ?? settings.useGgufForLocalChat,
    sandboxShellInYolo: change.sandboxShellInYolo ?? settings.sandboxShellInYolo,
  };
}

/** The picked workspace folder, or null when cancelled (or more than one came back). */
export async function chooseWorkspaceFolder(): Promise<string | null> {
  const picked = await pickPaths({ directory: true, multiple: false, title: "Choose workspace folder" });
  return picked.length === 1 ? picked[0] : null;
}

export async function chooseGgufFile(): Promise<string | null> {
  const picked = await pickPaths({
    directory: false,
    multiple: false,
    title: "Choose GGUF model file",
    filters: [{ name: "GGUF", extensions: ["gguf"] }],
  });
  return picked[0] ?? null;
}
