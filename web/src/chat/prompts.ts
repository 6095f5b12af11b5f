// The system context the model receives: the base prompt with what the assistant sees of
// the desktop, the tools section, the knowledge text cut to its limit, and for the local
// model the section that tells it how to ask for shell commands.
import { PRODUCT_EMOJI } from "../common/constants";

export const EMOJI = PRODUCT_EMOJI;
export const KNOWLEDGE_LIMIT = 12000;

export interface PromptContext {
  activeApp: string;
  activeTitle: string;
  clipboardSnippet: string;
  shellCwd: string | null;
}

const TOOLS_SECTION = [
  "## Agent tools",
  "You can call tools to run commands and manage files. Use tools instead of describing actions.",
  "- shell_run: run a one-line shell command",
  "- workspace_info: get workspace root and shell cwd",
  "- fs_list, fs_read, fs_write, fs_search: file operations relative to workspace",
  "After tools run, summarize results for the user. Do not claim success without tool output.",
];

// The examples name this machine's tools.
export const TERMINAL_SECTION = [
  "## Terminal execution (important)",
  "You have a real shell on the user's machine via the app — not a simulated terminal.",
  "When you need to run a command:",
  "1. Put ONLY a valid one-line shell command inside: <tavrin-run>command -v git</tavrin-run>",
  "2. NEVER put English inside the tag (wrong: <tavrin-run>check if git is installed</tavrin-run>).",
  "3. Use concrete CLI: command -v git, git --version, apt-cache policy wget, npm install, cd path, etc.",
  "4. Do NOT use markdown code fences for commands you want executed.",
  "5. Do NOT claim success until the app returns state, exit_code, and terminal output.",
  "6. If state is stalled, the command may need a password — ask the user.",
  "Examples:",
  "- Check Git: <tavrin-run>command -v git</tavrin-run>",
  "- Check a package: <tavrin-run>apt-cache policy wget</tavrin-run>",
].join("\n");

export function basePrompt(c: PromptContext): string {
  return [
    `You are Tavrin ${EMOJI}, a helpful desktop assistant by Tavrin Studio.`,
    `Active application: ${c.activeApp}`,
    `Active window title: ${c.activeTitle}`,
    `Clipboard preview: ${c.clipboardSnippet}`,
    `Shell working directory: ${c.shellCwd ?? "(session default)"}`,
    "Answer the user's question directly and accurately. Use markdown when helpful.",
    "",
    ...TOOLS_SECTION,
  ].join("\n");
}

/** The knowledge text trimmed, cut to `limit` characters with a note when longer. */
export function cutKnowledge(text: string, limit = KNOWLEDGE_LIMIT): string {
  const t = text.trim();
  return t.length <= limit ? t : `${t.slice(0, limit)}\n\n…(knowledge truncated)`;
}

/** The base prompt followed by the knowledge text, when there is any. */
export function systemContext(c: PromptContext, knowledge: string | null): string {
  const base = basePrompt(c);
  return knowledge && knowledge.trim() ? `${base}\n\n---\n\n${cutKnowledge(knowledge)}` : base;
}
