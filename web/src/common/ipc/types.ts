// The records the back end's commands take and answer, as its command bodies write them:
// keys as sent (snake_case where the back end writes snake_case), null where it sends
// null, optional only where it leaves a key out. The command map (commands.ts) names which
// command carries which; the display modes' reader closes the file.

/** The IPC form of the back end's structured error. */
export interface AgentErrorPayload {
  code: string;
  message: string;
  detail?: string;
  hint?: string;
  retryable?: boolean;
}

/** `get_platform_info`. */
export interface PlatformInfo {
  os: string;
  trayRegionLabel: string;
  panelModeMenuLabel: string;
  hideToTrayLabel: string;
  trayTooltip: string;
  usesOverlayTitlebar: boolean;
  hideInAppTitlebarWhenWindowed: boolean;
  supportsActiveWindowContext: boolean;
  supportsClipboardContext: boolean;
  supportsAccessibilitySettings: boolean;
  linuxSessionType: string | null;
  trayLeftClickOpensMenu: boolean;
  /** The window manager's frame draws the window buttons in the windowed mode. */
  hideWindowButtonsWhenWindowed: boolean;
  /** No tray host showed the icon at start, so the window was shown instead. */
  trayHostMissing: boolean;
}

/** `get_agent_settings` and every setter's result. */
export interface AgentSettingsDto {
  workspaceRoot: string;
  trustMode: "standard" | "yolo" | string;
  homeDir: string;
  commandPlannerEnabled: boolean;
  commandPlannerModel: string;
  commandPlannerUseChatLocalModel: boolean;
  commandPlannerGgufPath: string;
  useGgufForLocalChat: boolean;
  sandboxShellInYolo: boolean;
  sandboxLevel: string;
}

/** `embedded_llm_status`. */
export interface EmbeddedLlmStatus {
  available: boolean;
  loaded: boolean;
  modelPath: string | null;
  message: string;
}

/** `get_env_llm_config`. */
export interface EnvLlmConfig {
  deepseek_configured: boolean;
  env_path: string | null;
  cloud_base_url_from_env: boolean;
}

/** `get_cloud_api_config`. */
export interface CloudApiConfig {
  baseUrl: string;
  isDefaultDeepseek: boolean;
  apiKeyConfigured: boolean;
  baseUrlFromEnv: boolean;
}

export type CloudApiKeySource = "env" | "keychain" | "none";

/** `check_for_updates`. */
export interface UpdateCheckResult {
  available: boolean;
  currentVersion: string;
  version: string | null;
  notes: string | null;
  date: string | null;
  channel: string;
}

/** `check_command_safety`. */
export interface CommandSafetyResult {
  is_safe: boolean;
  requires_hitl_approval: boolean;
  requires_admin: boolean;
  danger_reason: string | null;
  suggest_agent_fs: boolean;
}

/** `shell_session_run`: one run in the persistent shell session. */
export interface ShellRunResult {
  state: string;
  success: boolean;
  stdout: string;
  stderr: string;
  status_code: number;
  cwd: string;
  duration_ms: number;
  saw_output: boolean;
  message: string;
}

/** `shell_session_status`. */
export interface ShellSessionStatus {
  active: boolean;
  shell: string;
  cwd: string;
}

/** The "shell-output" event: a piece of the terminal's output. */
export interface ShellOutputChunk {
  chunk: string;
  stream: "stdout";
}

/** The "shell-run-progress" event. */
export interface ShellRunProgress {
  command: string;
  phase: string;
  exit_code: number | null;
  message: string | null;
}

/** `agent_execute_tool`: `data` is the tool's own record. */
export interface ToolExecutionResult {
  tool: string;
  success: boolean;
  data: unknown;
  error: string | null;
}

export interface AgentToolCall {
  id: string;
  name: string;
  arguments: string;
}

/** A message of the conversation as the model back ends read it. */
export interface ChatMessage {
  role: string;
  content: string;
  toolCallId?: string;
  toolCalls?: AgentToolCall[];
}

/** `chat_completion_turn`. */
export interface ChatTurnResponse {
  content: string | null;
  toolCalls: AgentToolCall[];
}

/** `get_active_window`. */
export interface ActiveWindowInfo {
  app_name: string;
  os: string;
  window_title: string;
}

/** A staged attachment, as `stage_chat_attachments` returns it. */
export interface ChatAttachment {
  id: string;
  name: string;
  path: string;
  mime: string;
  kind: "image" | "text" | "file" | string;
  sizeBytes: number;
}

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
}

/** A command's outcome as the chat store keeps it. */
export interface StoredCommandResult {
  success: boolean;
  stdout: string;
  stderr: string;
  status_code: number | null;
  cwd?: string;
  state?: string;
  message?: string;
  duration_ms?: number;
}

export interface StoredChatMessage {
  role: string;
  text: string;
  command_executed?: string | null;
  command_result?: StoredCommandResult | null;
}

export interface ChatSession {
  id: string;
  title: string;
  created_at: number;
  updated_at: number;
  messages: StoredChatMessage[];
}

export interface ChatSessionSummary {
  id: string;
  title: string;
  updated_at: number;
  preview: string;
}

export interface ChatStoreState {
  active_id: string | null;
  sessions: ChatSessionSummary[];
  /** The active chat whole, when the listing was asked for it and could read it. */
  active?: ChatSession;
}

/** The agent's file tools. */
export interface FsListResult {
  path: string;
  entries: { name: string; isDir: boolean; size: number }[];
}
export interface FsReadResult {
  path: string;
  content: string;
  truncated: boolean;
  binary: boolean;
}
export interface FsWriteResult {
  path: string;
  bytesWritten: number;
}
export interface FsSearchResult {
  query: string;
  matches: { path: string; line: number; text: string }[];
}

/** What a path review is asked for. */
export type PathScope = "read" | "write";

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  directory?: boolean;
  multiple?: boolean;
  filters?: DialogFilter[];
}

export type WindowDisplayMode = "panel" | "floating" | "windowed" | "fullscreen";
export const WINDOW_MODES: readonly WindowDisplayMode[] = ["panel", "floating", "windowed", "fullscreen"];

/** The mode a text names, or null for any other value. */
export function asWindowMode(value: unknown): WindowDisplayMode | null {
  return WINDOW_MODES.includes(value as WindowDisplayMode) ? (value as WindowDisplayMode) : null;
}
