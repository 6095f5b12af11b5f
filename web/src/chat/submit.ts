// One submit of the composer, from the text to the chat's final messages: a direct shell
// command runs at once; anything else goes to the model with the system context, through
// the agent loop (cloud) or as one reply whose shell commands then run (local). Also the
// composer's "Run as shell command". Plain async functions over injected dependencies;
// the caller shows, lands and saves what they answer.
import {
  commandFailureReport,
  commandReport,
  executeCommandSafely,
  runShellCommandsInChat,
  type ReplyCommandsDeps,
} from "../exec/commandExecution";
import { errorMessageText, logStructuredError, parseErrorPayload, type ErrorSource } from "../common/ipc/errors";
import type { Provider } from "../prefs/llmPrefs";
import { runAgentLoop, type AgentAction } from "./agentLoop";
import { directCommandFrom, extractRunCommands, extractRunIntents, extractSkippedTags, isAskedToRun, stripRunBlocks } from "../exec/extraction";
import type { ChatViewMessage } from "../common/messages";
import { systemContext, TERMINAL_SECTION, type PromptContext } from "./prompts";
import { step, type RunToken } from "../common/runToken";
import type { ChatAttachment, ChatMessage, PathScope } from "../common/ipc/types";

export const SORRY = "Sorry, I couldn't complete that request: ";
export const RUNNING_REPLY = "Running command(s) in your shell session…";

export interface SubmitDeps extends Omit<ReplyCommandsDeps, "localModel"> {
  token: RunToken;
  provider: Provider;
  cloudModel: string;
  localModel: string;
  context: Omit<PromptContext, "shellCwd">;
  requestHitlApproval: (command: string, reason: string) => Promise<string | null>;
  requestPathApproval: (path: string, reason: string, scope: PathScope) => Promise<string | null>;
  /** The text of staged attachments for the prompt. */
  formatAttachments: (paths: string[]) => Promise<string>;
  /** Shows the messages so far on screen (the chat the run belongs to only). */
  show: (messages: ChatViewMessage[]) => void;
}

/** What the user sees of a submit: the text, then the attachment names. */
export function shownUserText(text: string, attachments: ChatAttachment[]): string {
  if (attachments.length === 0) return text;
  const names = `📎 ${attachments.map((a) => a.name).join(", ")}`;
  return text ? `${text}\n\n${names}` : names;
}

/** The model's view of the chat before the submit: texts only, without the greeting. */
export function historyFor(before: ChatViewMessage[]): ChatMessage[] {
  const list = before.length > 0 && before[0].role === "assistant" ? before.slice(1) : before;
  return list.map((m) => ({ role: m.role, content: m.text }));
}

export function actionMessage(a: AgentAction): ChatViewMessage {
  const m: ChatViewMessage = { role: "assistant", text: a.label };
  if (a.commandExecuted !== undefined) m.commandExecuted = a.commandExecuted;
  if (a.commandResult) m.commandResult = a.commandResult;
  if (a.errorPayload) m.errorPayload = a.errorPayload;
  return m;
}

const say = (text: string): ChatViewMessage => ({ role: "assistant", text });

async function runCommand(deps: SubmitDeps, command: string, base: ChatViewMessage[], source: ErrorSource): Promise<ChatViewMessage[]> {
  try {
    return [...base, commandReport(command, await executeCommandSafely(deps, command))];
  } catch (e) {
    if (deps.token?.cancelled) throw e;
    void logStructuredError(e, source);
    return [...base, commandFailureReport(command, e)];
  }
}

async function modelTurn(deps: SubmitDeps, base: ChatViewMessage[], before: ChatViewMessage[], prompt: string, asked: boolean): Promise<ChatViewMessage[]> {
  const token = deps.token;
  const messages = [...historyFor(before), { role: "user", content: prompt }];
  // Both asked at once: neither waits for the other's answer.
  const bundleCall = deps.invoke("get_agent_context_bundle");
  const settingsCall = deps.invoke("get_agent_settings");
  // A failed settings call fails the turn below, once the bundle has come.
  settingsCall.catch(() => undefined);
  const bundle = await step(token, bundleCall).catch((e) => {
    if (token.cancelled) throw e;
    return null;
  });
  let system = systemContext({ ...deps.context, shellCwd: deps.cwd() }, bundle);
  if (deps.provider === "cloud") {
    deps.show(base);
    const done: ChatViewMessage[] = [];
    const result = await runAgentLoop({
      invoke: deps.invoke,
      token,
      provider: "cloud",
      model: deps.cloudModel,
      systemContext: system,
      messages,
      shellCwd: deps.cwd(),
      ollamaUrl: deps.ollamaUrl,
      enableTools: true,
      // The first model turn needs only the system context: the settings join the run
      // once that turn is asked.
      agentSettings: null,
      chatLocalModel: deps.localModel,
      onStep: (_n, text) => deps.setThinkingText(text),
      onAction: (a) => {
        if (a.commandResult?.cwd) deps.setCwd(a.commandResult.cwd);
        done.push(actionMessage(a));
        deps.onProgress?.([...base, ...done]);
      },
      requestHitlApproval: deps.requestHitlApproval,
      requestPathApproval: deps.requestPathApproval,
      executeElevated: (command, approvalToken) => deps.invoke("execute_elevated_command", { command, approvalToken }),
      capture: deps.capture,
    }, settingsCall);
    return [...base, ...result.actions.map(actionMessage), say(result.finalText)];
  }
  const settings = await step(token, settingsCall);
  system = `${system}\n\n${TERMINAL_SECTION}`;
  const reply = await step(
    token,
    deps.invoke("chat_completion", {
      provider: "local",
      model: deps.localModel,
      messages,
      ollamaUrl: deps.ollamaUrl,
      systemContext: system,
    }),
  );
  const r = reply.content ?? "";
  const commands = extractRunCommands(r, asked);
  const intents = extractRunIntents(r);
  // A tag holding a blank line joins the commands only to be refused by their check (it
  // always fails it), so its "Skipped" message is all it gives.
  const skipped = extractSkippedTags(r);
  const shown = stripRunBlocks(r, commands);
  const pending = commands.length > 0 || intents.length > 0 || skipped.length > 0;
  const withReply = [...base, say(shown || (pending ? RUNNING_REPLY : r))];
  if (!pending) return withReply;
  deps.show(withReply);
  deps.onProgress?.(withReply);
  return runShellCommandsInChat({ ...deps, localModel: deps.localModel }, [...skipped, ...commands], withReply, intents, settings);
}

/** Runs one submit of `text` and `attachments` after the messages `before`; answers the
 *  chat's messages afterwards. A stopped run fails with RunCancelled. */
export async function runSubmit(deps: SubmitDeps, text: string, attachments: ChatAttachment[], before: ChatViewMessage[]): Promise<ChatViewMessage[]> {
  const token = deps.token;
  const t = text.trim();
  const asked = isAskedToRun(t);
  const direct = directCommandFrom(t);
  let attachmentText = "";
  if (attachments.length > 0) {
    attachmentText = await step(token, deps.formatAttachments(attachments.map((a) => a.path))).catch((e) => {
      if (token.cancelled) throw e;
      console.error("Attachments could not be read for the prompt:", e);
      return "";
    });
  }
  const prompt = [t, attachmentText].filter(Boolean).join("\n\n");
  const user: ChatViewMessage = { role: "user", text: shownUserText(t, attachments) };
  if (attachments.length > 0) user.attachments = attachments;
  const base = [...before, user];
  deps.show(base);
  deps.onProgress?.(base);
  if (direct !== null) {
    deps.clearShellOutput();
    deps.setThinkingText(`Running: ${direct}`);
    return runCommand(deps, direct, base, "direct_command");
  }
  deps.setThinkingText(deps.provider === "cloud" ? `Calling ${deps.cloudModel}…` : `Calling Ollama (${deps.localModel})…`);
  // What the turn has shown so far (each action that ran, each command report): a later
  // failure keeps it and ends the chat with its own message.
  let progress = base;
  const onProgress = (messages: ChatViewMessage[]) => {
    progress = messages;
    deps.onProgress?.(messages);
  };
  try {
    return await modelTurn({ ...deps, onProgress }, base, before, prompt, asked);
  } catch (e) {
    if (token.cancelled) throw e;
    void logStructuredError(e, "chat");
    const m = say(SORRY + errorMessageText(e).replace(/^Execution failed: /, ""));
    const payload = parseErrorPayload(e);
    if (payload) m.errorPayload = payload;
    return [...progress, m];
  }
}

/** The composer's "Run as shell command": the text as typed runs in the shell. */
export async function runDirectCommand(deps: SubmitDeps, command: string, before: ChatViewMessage[]): Promise<ChatViewMessage[]> {
  const base = [...before, { role: "user" as const, text: `Run CLI: \`${command}\`` }];
  deps.show(base);
  deps.onProgress?.(base);
  deps.clearShellOutput();
  deps.setThinkingText(`Executing: ${command}`);
  return runCommand(deps, command, base, "command");
}
