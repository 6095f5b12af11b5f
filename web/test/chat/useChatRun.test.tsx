// @vitest-environment happy-dom
// A submit's first drawing waits for its request to the model: the user's message is drawn
// once the turn has been asked (not before, between the context's answer and the request),
// and at the latest after the hold's limit when the context is slow to come; meanwhile the
// composer takes no input that would join the text sent.
import { act, cleanup, fireEvent, render, waitFor } from "@testing-library/preact";
import { useState } from "preact/hooks";
import { afterEach, expect, it, vi } from "vitest";
import { INITIAL_ACTIVE_CONTEXT } from "../../src/chat/activeContext";
import { Composer, COMPOSER_INPUT_ID } from "../../src/chat/Composer";
import { holdDrawing } from "../../src/common/drawHold";
import { useChatRun } from "../../src/chat/useChatRun";
import type { ChatSessions } from "../../src/chats/useChatSessions";
import type { Invoke } from "../../src/common/ipc/commands";
import type { ChatViewMessage } from "../../src/common/messages";
import type { CommandExecution } from "../../src/exec/useCommandExecution";
import { NO_AVAILABILITY } from "../../src/prefs/llmPrefs";
import type { LlmPrefs } from "../../src/prefs/useLlmPrefs";
import { newShellOutputBuffer } from "../../src/terminal/thinking";

afterEach(cleanup);

function Chat({ invoke }: { invoke: Invoke }) {
  const [messages, setMessages] = useState<ChatViewMessage[]>([]);
  const run = useChatRun({
    sessions: { messages, setMessages, activeIdNow: () => "chat-1", persistCurrentChat: async () => undefined } as unknown as ChatSessions,
    prefs: { apiType: "cloud", selectedModel: "cloud-model", localModel: "local-model", ollamaUrl: null } as unknown as LlmPrefs,
    exec: {
      execDeps: () => ({ invoke, cwd: () => null, setCwd: () => undefined, clearShellOutput: () => undefined, askSudo: async () => false }),
      requestHitlApproval: async () => null,
      requestPathApproval: async () => null,
      denyPending: () => undefined,
      shellCwd: null,
    } as unknown as CommandExecution,
    context: INITIAL_ACTIVE_CONTEXT,
    setIsThinking: () => undefined,
    setThinkingText: () => undefined,
    formatAttachments: async () => "",
    shellOutput: newShellOutputBuffer(),
  });
  return (
    <div>
      <button onClick={() => run.submit("What is the weather like today?", [])}>send</button>
      <ul data-testid="list">{messages.map((m, i) => <li key={i}>{m.text}</li>)}</ul>
    </div>
  );
}

/** A back end whose context bundle answers when `answer` is called; it notes whether the
 *  user's message was on screen when the turn was asked. */
function backEnd() {
  let answer: (bundle: string) => void = () => undefined;
  const bundle = new Promise<string>((resolve) => (answer = resolve));
  const seen = { turnAsked: false, drawnWhenAsked: null as boolean | null };
  const invoke = ((cmd: string) => {
    if (cmd === "get_agent_context_bundle") return bundle;
    if (cmd === "get_agent_settings") return Promise.resolve(null);
    if (cmd === "chat_completion_turn") {
      seen.turnAsked = true;
      seen.drawnWhenAsked = document.body.textContent!.includes("What is the weather like today?");
      return Promise.resolve({ content: "Hi!", toolCalls: [] });
    }
    return Promise.resolve(null);
  }) as Invoke;
  return { invoke, answer, seen };
}

// Clicked outside act(), which would draw at once: the page draws as it does in the app.
const flush = () => new Promise<void>((resolve) => queueMicrotask(resolve));

it("draws the user's message once the request to the model has left", async () => {
  const b = backEnd();
  const view = render(<Chat invoke={b.invoke} />);
  view.getByText("send").click();
  await flush();
  await flush();
  expect(view.getByTestId("list").textContent).toBe("");
  b.answer("# Knowledge");
  await waitFor(() => expect(b.seen.turnAsked).toBe(true));
  expect(b.seen.drawnWhenAsked).toBe(false);
  await waitFor(() => expect(view.getByTestId("list").textContent).toContain("What is the weather like today?"));
  await waitFor(() => expect(view.getByTestId("list").textContent).toContain("Hi!"));
});

it("draws the user's message while a slow context is still on its way", async () => {
  const b = backEnd();
  const view = render(<Chat invoke={b.invoke} />);
  view.getByText("send").click();
  await waitFor(() => expect(view.getByTestId("list").textContent).toContain("What is the weather like today?"), { timeout: 30000 });
  expect(b.seen.turnAsked).toBe(false);
  b.answer("# Knowledge");
  await waitFor(() => expect(view.getByTestId("list").textContent).toContain("Hi!"));
});

it("takes no input between Enter and the drawing that empties the composer", async () => {
  const onSubmit = vi.fn(() => true);
  const view = render(
    <Composer
      clearText={{ current: () => undefined }}
      isThinking={false}
      compact={false}
      showSuggestions={false}
      suggestions={[]}
      provider="cloud"
      availability={NO_AVAILABILITY}
      headerModelValue=""
      onProviderChange={() => undefined}
      onModelChange={() => undefined}
      attachments={[]}
      onAttachmentsChange={() => undefined}
      onRemoveAttachment={() => undefined}
      onSubmit={onSubmit}
      onDirectCommand={() => false}
    />,
  );
  const input = view.container.querySelector<HTMLTextAreaElement>(`#${COMPOSER_INPUT_ID}`)!;
  const typing = () => {
    const e = new InputEvent("beforeinput", { inputType: "insertText", data: "A", bubbles: true, cancelable: true });
    input.dispatchEvent(e);
    return !e.defaultPrevented;
  };
  fireEvent.input(input, { target: { value: "How full is my disk?" } });
  const release = holdDrawing(60000);
  input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
  expect(onSubmit).toHaveBeenCalledWith("How full is my disk?");
  // A key typed before the drawing would join the text sent: it is refused.
  expect(typing()).toBe(false);
  await act(() => release());
  expect(input.value).toBe("");
  expect(typing()).toBe(true);
  // A send with the field empty (attachments alone) has no text to join: it stays open.
  const again = holdDrawing(60000);
  view.container.querySelector("form")!.dispatchEvent(new Event("submit", { bubbles: true, cancelable: true }));
  expect(onSubmit).toHaveBeenCalledTimes(2);
  expect(typing()).toBe(true);
  await act(() => again());
});
