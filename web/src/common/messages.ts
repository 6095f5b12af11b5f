// The chat view's message record and the greeting a new page starts with.
import type { AgentErrorPayload, ChatAttachment } from "./ipc/types";

/** The outcome of a shell command, as the chat keeps it with the message. */
export interface CommandResult {
  success: boolean;
  stdout: string;
  stderr: string;
  status_code?: number | null;
  cwd?: string;
  state?: string;
  message?: string;
  duration_ms?: number;
  /** The run's output as the terminal printed it (colours included), while the page that
   *  ran it is open; never stored. */
  terminalText?: string;
}

export interface ChatViewMessage {
  role: "user" | "assistant";
  text: string;
  attachments?: ChatAttachment[];
  commandExecuted?: string;
  commandResult?: CommandResult;
  errorPayload?: AgentErrorPayload;
}

export const GREETING =
  "Hey — I'm Tavrin 🍄 I watch your active window and clipboard, run safe shell commands, and help you automate. What's on your mind?";

export function greetingMessages(): ChatViewMessage[] {
  return [{ role: "assistant", text: GREETING }];
}
