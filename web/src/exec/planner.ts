// The command planner's client (an intent in plain words becomes one command line through
// a local model), the agent settings it reads and the two approval-token issuers.
import type { Invoke } from "../common/ipc/commands";
import type { AgentSettingsDto, PathScope } from "../common/ipc/types";

export const DEFAULT_PLANNER_MODEL = "llama3.2:1b";

/** The chat's local model when the settings say to use it and it is not blank; else the
 *  planner model; else the default. */
export function plannerModel(settings: AgentSettingsDto, chatLocalModel: string | null): string {
  const chat = (chatLocalModel ?? "").trim();
  if (settings.commandPlannerUseChatLocalModel && chat) return chat;
  return (settings.commandPlannerModel ?? "").trim() || DEFAULT_PLANNER_MODEL;
}

/** One command line for the intent, or null when the planner is off or fails. */
export async function planCommand(
  invoke: Invoke,
  intent: string,
  settings: AgentSettingsDto,
  ollamaUrl: string | null,
  chatLocalModel: string | null,
): Promise<string | null> {
  if (!settings.commandPlannerEnabled) return null;
  const gguf = settings.commandPlannerGgufPath ?? "";
  try {
    const command = await invoke("plan_shell_command", {
      intent,
      model: plannerModel(settings, chatLocalModel),
      ollamaUrl: ollamaUrl || null,
      ggufPath: gguf.trim() ? gguf : null,
    });
    return typeof command === "string" && command ? command : null;
  } catch {
    return null;
  }
}

export const issueCommandToken = (invoke: Invoke, command: string, administrative: boolean) =>
  invoke("issue_hitl_approval_token", { command, scope: administrative ? "elevated" : "shell_run" });

export const issuePathToken = (invoke: Invoke, path: string, scope: PathScope) =>
  invoke("issue_path_gate_token", { path, scope });
