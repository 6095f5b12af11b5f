// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render } from "@testing-library/preact";
import { memo } from "../../src/common/memo";
import { afterEach, describe, expect, it, vi } from "vitest";
import { INITIAL_ACTIVE_CONTEXT, type ActiveContextState } from "../../src/chat/activeContext";
import { ChatView, type ComposerDraft } from "../../src/chat/ChatView";
import { greetingMessages } from "../../src/common/messages";
import type { RunState } from "../../src/chat/useRunState";
import { newThinkingText } from "../../src/chat/thinkingText";
import type { ChatSessions } from "../../src/chats/useChatSessions";
import type { CommandExecution } from "../../src/exec/useCommandExecution";
import { NO_AVAILABILITY } from "../../src/prefs/llmPrefs";
import { PrefsContext } from "../../src/prefs/PrefsContext";
import type { LlmPrefs } from "../../src/prefs/useLlmPrefs";
import { newShellOutputBuffer } from "../../src/terminal/thinking";

// The memoised children are replaced by memoised counters: each counts the renders its
// props asked for.
// The list's last props are kept, to see what the view asked it to draw.
const drawn = vi.hoisted(() => ({ list: 0, footer: 0 }));
const listProps = vi.hoisted(() => ({ last: null as null | { messages: unknown[]; showWelcome: boolean } }));
vi.mock("../../src/chat/MessageList", () => ({
  MessageList: memo((p: { messages: unknown[]; showWelcome: boolean }) => {
    drawn.list++;
    listProps.last = p;
    return null;
  }),
}));
vi.mock("../../src/chat/ContextFooter", () => ({
  ContextFooter: memo(() => {
    drawn.footer++;
    return null;
  }),
}));

afterEach(cleanup);

function renderView(sessions: ChatSessions) {
  const prefs = { apiType: "cloud", llmAvailability: NO_AVAILABILITY, headerModelValue: "", handleProviderChange: vi.fn(), handleModelChange: vi.fn() };
  const activeContext: ActiveContextState = { context: INITIAL_ACTIVE_CONTEXT, requestPermissions: vi.fn(), testElevation: vi.fn() };
  const thinking = newThinkingText();
  const runState: RunState = {
    isThinking: false,
    setIsThinking: vi.fn(),
    thinking,
    setThinkingText: thinking.set,
    shellOutput: newShellOutputBuffer(),
  };
  const draft = { current: { attachments: () => [], clear: () => undefined } as ComposerDraft };
  const view = render(
    <PrefsContext.Provider value={prefs as unknown as LlmPrefs}>
      <ChatView sessions={sessions} exec={{} as CommandExecution} activeContext={activeContext} runState={runState} isTrayCompact={false} draft={draft} />
    </PrefsContext.Provider>,
  );
  return { view, draft };
}

describe("chat view", () => {
  it("typing in the composer draws neither the message list nor the footer again; the frame can clear the draft", () => {
    const sessions = { messages: greetingMessages(), activeSessionId: "c1", hasUserMessages: false, loaded: true, storeFault: null } as unknown as ChatSessions;
    const { view, draft } = renderView(sessions);
    const input = view.container.querySelector<HTMLTextAreaElement>("#tavrin-composer-input")!;
    const before = { ...drawn };
    for (const text of ["l", "ls", "ls -"]) fireEvent.input(input, { target: { value: text } });
    expect(input.value).toBe("ls -");
    expect(drawn).toEqual(before);
    expect(before).toEqual({ list: 1, footer: 1 });
    act(() => draft.current.clear());
    expect(input.value).toBe("");
  });

  const SENT = [...greetingMessages(), { role: "user" as const, text: "how full is my disk" }];
  it.each([
    { state: "before the store's first read", loaded: false, messages: greetingMessages(), user: false, drawn: 0, welcome: false },
    { state: "after it, with nothing sent", loaded: true, messages: greetingMessages(), user: false, drawn: greetingMessages().length, welcome: true },
    { state: "before it, when the user has sent a question", loaded: false, messages: SENT, user: true, drawn: SENT.length, welcome: false },
  ])("$state: the list gets only what may be drawn, the welcome only when allowed", ({ loaded, messages, user, drawn: count, welcome }) => {
    const sessions = { messages, activeSessionId: null, hasUserMessages: user, loaded, storeFault: null } as unknown as ChatSessions;
    const { view } = renderView(sessions);
    expect(listProps.last?.messages).toHaveLength(count);
    expect(listProps.last?.showWelcome).toBe(welcome);
    expect(view.container.querySelector(".prompt-suggestions") !== null).toBe(welcome);
  });
});
