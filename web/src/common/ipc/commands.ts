// The contract between the page and the back end: every command of the back end's table
// and every shell call ("shell:" names) with the arguments it reads and the result it
// answers, and every event with its payload. `invoke` and `listen` (bridge.ts) are typed by
// these maps, so a call with a wrong name, a missing argument or a misread result does not
// compile. The maps are values too: their keys are what the contract test compares with the
// bridge's own list of commands. Optional arguments may be left out or sent as null; the
// back end reads both as absent.
import type {
  ActiveWindowInfo,
  AgentSettingsDto,
  ChatAttachment,
  ChatMessage,
  ChatSession,
  ChatSessionSummary,
  ChatStoreState,
  ChatTurnResponse,
  CloudApiConfig,
  CloudApiKeySource,
  CommandSafetyResult,
  EmbeddedLlmStatus,
  EnvLlmConfig,
  FsListResult,
  FsReadResult,
  FsSearchResult,
  FsWriteResult,
  KnowledgeFileEntry,
  OpenDialogOptions,
  PathScope,
  PlatformInfo,
  ShellOutputChunk,
  ShellRunProgress,
  ShellRunResult,
  ShellSessionStatus,
  SkillPackInfo,
  StoredChatMessage,
  ToolExecutionResult,
  UpdateCheckResult,
  WindowDisplayMode,
} from "./types";

/** A command's signature: what it reads and what it answers. */
export interface Signature<A, R> {
  args: A;
  result: R;
}

type NoArgs = Record<string, never>;
type Opt<T> = T | null | undefined;

/** The path review's two arguments, which every file tool reads last. */
interface PathGate {
  pathApprovalToken?: Opt<string>;
  pathApproved?: Opt<boolean>;
}

interface ChatRequest {
  provider: string;
  model: string;
  messages: ChatMessage[];
  ollamaUrl?: Opt<string>;
  systemContext?: Opt<string>;
}

const sig = <A, R>(): Signature<A, R> => ({}) as Signature<A, R>;
const none = <R>(): Signature<NoArgs, R> => sig<NoArgs, R>();

/** The back end's command table, by the file that registers each group. */
export const BACKEND_COMMANDS = {
  // Window and platform.
  get_platform_info: none<PlatformInfo>(),
  set_window_mode: sig<{ mode: WindowDisplayMode; anchorTray?: Opt<boolean> }, string>(),
  get_window_mode: none<string>(),
  mark_window_user_resized: none<null>(),
  fit_window_to_content: sig<{ contentWidth: number; contentHeight: number; force?: Opt<boolean> }, null>(),
  check_for_updates: sig<{ channel?: Opt<string> }, UpdateCheckResult>(),
  /** Answers nothing when it succeeds: the application restarts. */
  install_update: sig<{ channel?: Opt<string> }, null>(),
  // Settings, the environment's configuration and the keychain.
  get_agent_settings: none<AgentSettingsDto>(),
  set_workspace_root: sig<{ path: string }, AgentSettingsDto>(),
  set_trust_mode: sig<{ mode: "standard" | "yolo" }, AgentSettingsDto>(),
  set_command_planner: sig<
    { enabled: boolean; model: string; useChatLocalModel: boolean; ggufPath: string },
    AgentSettingsDto
  >(),
  set_agent_experimental_flags: sig<{ useGgufForLocalChat: boolean; sandboxShellInYolo: boolean }, AgentSettingsDto>(),
  get_env_llm_config: none<EnvLlmConfig>(),
  has_llm_configured: none<boolean>(),
  get_cloud_api_config: none<CloudApiConfig>(),
  get_cloud_api_key_source: none<CloudApiKeySource>(),
  get_effective_cloud_api_key: none<string>(),
  store_credential: sig<{ key: string; value: string }, null>(),
  get_credential: sig<{ key: string }, string>(),
  has_credential: sig<{ key: string }, boolean>(),
  delete_credential: sig<{ key: string }, null>(),
  // Models.
  chat_completion: sig<ChatRequest, { content: string }>(),
  chat_completion_turn: sig<ChatRequest & { enableTools?: Opt<boolean> }, ChatTurnResponse>(),
  plan_shell_command: sig<{ intent: string; model: string; ollamaUrl?: Opt<string>; ggufPath?: Opt<string> }, string>(),
  embedded_llm_status: none<EmbeddedLlmStatus>(),
  embedded_llm_complete: sig<{ ggufPath: string; prompt: string; maxTokens?: Opt<number> }, string>(),
  embedded_llm_unload: none<null>(),
  validate_shell_command: sig<{ command: string }, boolean>(),
  // The agent's tools and the shell session.
  agent_execute_tool: sig<
    {
      name: string;
      arguments: string;
      hitlApproved?: Opt<boolean>;
      approvalToken?: Opt<string>;
      cwd?: Opt<string>;
    } & PathGate,
    ToolExecutionResult
  >(),
  shell_session_run: sig<
    {
      command: string;
      cwd?: Opt<string>;
      timeoutMs?: Opt<number>;
      stallMs?: Opt<number>;
      hitlApproved?: Opt<boolean>;
      approvalToken?: Opt<string>;
    },
    ShellRunResult
  >(),
  shell_session_status: none<ShellSessionStatus>(),
  shell_session_reset: none<null>(),
  shell_session_interrupt: none<null>(),
  append_agent_audit: sig<{ kind: string; detail: string }, null>(),
  // Safety checks, approval tokens and the file tools.
  check_command_safety: sig<{ command: string }, CommandSafetyResult>(),
  execute_elevated_command: sig<{ command: string; approvalToken?: Opt<string>; hitlApproved?: Opt<boolean> }, string>(),
  issue_hitl_approval_token: sig<{ command: string; scope: "elevated" | "shell_run" }, string>(),
  issue_path_gate_token: sig<{ path: string; scope: PathScope }, string>(),
  agent_fs_list: sig<{ path?: Opt<string> } & PathGate, FsListResult>(),
  agent_fs_read: sig<{ path: string } & PathGate, FsReadResult>(),
  agent_fs_write: sig<{ path: string; content: string } & PathGate, FsWriteResult>(),
  agent_fs_search: sig<{ query: string; path?: Opt<string> } & PathGate, FsSearchResult>(),
  // The desktop's context.
  capture_screen: none<string>(),
  simulate_click: sig<{ x: number; y: number }, null>(),
  simulate_typing: sig<{ text: string }, null>(),
  get_active_window: none<ActiveWindowInfo>(),
  get_clipboard_text: none<string>(),
  check_accessibility_permissions: none<boolean>(),
  request_accessibility_permissions: none<null>(),
  // The chat store, attachments and the error log.
  get_chat_store: sig<{ withActive?: Opt<boolean> }, ChatStoreState>(),
  load_chat_session: sig<{ id: string }, ChatSession>(),
  create_chat_session: none<ChatSession>(),
  save_chat_session: sig<{ id: string; messages: StoredChatMessage[] }, ChatSessionSummary>(),
  delete_chat_session: sig<{ id: string }, ChatSession>(),
  set_active_chat_session: sig<{ id: string }, null>(),
  set_aside_chat_store: none<{ keptAs: string }>(),
  stage_chat_attachments: sig<{ sourcePaths: string[] }, ChatAttachment[]>(),
  format_attachments_for_prompt: sig<{ paths: string[] }, string>(),
  remove_staged_attachments: sig<{ paths: string[] }, null>(),
  append_error_log: sig<{ code: string; message: string; detail?: Opt<string>; source?: Opt<string> }, null>(),
  // Knowledge, skill packs and the context bundle.
  list_knowledge_files: sig<{ category?: Opt<string> }, KnowledgeFileEntry[]>(),
  import_knowledge_files: sig<{ sourcePaths: string[]; category: string }, KnowledgeFileEntry[]>(),
  delete_knowledge_file: sig<{ id: string }, null>(),
  read_knowledge_file: sig<{ id: string }, string>(),
  get_knowledge_root: none<string>(),
  append_user_preference: sig<{ note: string; source?: Opt<string> }, null>(),
  list_skill_packs: none<SkillPackInfo[]>(),
  install_skill_pack: sig<{ packId: string }, KnowledgeFileEntry[]>(),
  get_agent_context_bundle: none<string>(),
};

/** The application shell's own calls; the shell answers them before the command table. */
export const APP_SHELL_CALLS = {
  "shell:window.start_dragging": none<null>(),
  "shell:window.toggle_maximize": none<null>(),
  "shell:window.minimize": none<null>(),
  "shell:window.hide": none<null>(),
  "shell:window.set_theme": sig<{ theme: "light" | "dark" | "system" }, null>(),
  "shell:window.refresh_pointer": none<null>(),
  "shell:opener.open_url": sig<{ url: string }, null>(),
  "shell:dialog.message": sig<{ title?: string; message: string; kind?: string; buttons?: "ok" | "okcancel" }, boolean>(),
  /** A list with `multiple`, else one path; null when cancelled. */
  "shell:dialog.open": sig<OpenDialogOptions, string | string[] | null>(),
};

export type Commands = typeof BACKEND_COMMANDS & typeof APP_SHELL_CALLS;
export type CommandName = keyof Commands;
export type ArgsOf<K extends CommandName> = Commands[K]["args"];
export type ResultOf<K extends CommandName> = Commands[K]["result"];
/** The arguments after the name: optional when the command needs none of them. */
export type InvokeArgs<K extends CommandName> = Record<never, never> extends ArgsOf<K> ? [args?: ArgsOf<K>] : [args: ArgsOf<K>];

/** Calls a command: the one type of the bridge's `invoke` and of every injected one. */
export type Invoke = <K extends CommandName>(cmd: K, ...args: InvokeArgs<K>) => Promise<ResultOf<K>>;

const payload = <P>(): { payload: P } => ({}) as { payload: P };

/** The events the back end pushes. */
export const EVENTS = {
  "shell-output": payload<ShellOutputChunk>(),
  "shell-run-progress": payload<ShellRunProgress>(),
  "window-mode-changed": payload<string>(),
  "window-fit-requested": payload<true>(),
  "menu-open-settings": payload<null>(),
  "menu-new-chat": payload<null>(),
  "menu-open-knowledge": payload<null>(),
  "menu-show-about": payload<null>(),
  "menu-cycle-theme": payload<null>(),
};

export type Events = typeof EVENTS;
export type EventName = keyof Events;
export type PayloadOf<E extends EventName> = Events[E]["payload"];
