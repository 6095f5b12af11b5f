// @vitest-environment happy-dom
import { act, renderHook } from "@testing-library/preact";
import { describe, expect, it, vi } from "vitest";
import type { ComposerDraft } from "../../src/chat/ChatView";
import type { ChatSessions } from "../../src/chats/useChatSessions";
import { useChatActions } from "../../src/app/useChatActions";
import { usePanes, type Panes } from "../../src/app/usePanes";

const open = (p: Panes) => ({ settings: p.settingsOpen, knowledge: p.knowledgeOpen, about: p.aboutOpen });

describe("usePanes", () => {
  it.each<[string, (keyof Panes)[], ReturnType<typeof open>]>([
    ["settings", ["openSettings"], { settings: true, knowledge: false, about: false }],
    ["knowledge replaces settings", ["openSettings", "openKnowledge"], { settings: false, knowledge: true, about: false }],
    ["settings replaces knowledge", ["openKnowledge", "toggleSettings"], { settings: true, knowledge: false, about: false }],
    ["a toggle closes its own pane", ["openKnowledge", "toggleKnowledge"], { settings: false, knowledge: false, about: false }],
    ["the side panes close, About stays", ["openAbout", "openSettings", "closeSidePanes"], { settings: false, knowledge: false, about: true }],
    ["About closes alone", ["openAbout", "openKnowledge", "closeAbout"], { settings: false, knowledge: true, about: false }],
  ])("%s", (_, steps, expected) => {
    const { result } = renderHook(() => usePanes());
    for (const step of steps) act(() => (result.current[step] as () => void)());
    expect(open(result.current)).toEqual(expected);
  });

  it("its openers and closers stay the same across renders (the memoised chats pane takes them)", () => {
    const { result } = renderHook(() => usePanes());
    const first = result.current;
    act(() => first.openSettings());
    for (const name of ["openSettings", "openKnowledge", "closeSettings", "closeKnowledge", "closeSidePanes", "openAbout", "closeAbout"] as const) {
      expect(result.current[name]).toBe(first[name]);
    }
  });
});

describe("useChatActions", () => {
  function setup() {
    const chats = {
      handleNewChat: vi.fn(async (_pending: unknown, clear: () => void) => clear()),
      handleSelectChat: vi.fn(async () => undefined),
      handleDeleteChat: vi.fn(async () => undefined),
    } as unknown as ChatSessions;
    const closeSidePanes = vi.fn();
    const draft = { current: { attachments: () => [{ id: "a", path: "/tmp/a.txt", name: "a.txt" }], clear: vi.fn() } } as unknown as {
      current: ComposerDraft;
    };
    const hook = renderHook(() => useChatActions(chats, closeSidePanes, draft));
    return { chats, closeSidePanes, draft, hook };
  }

  it("a new chat closes the side panes and hands the draft's attachments over, clearing the draft", async () => {
    const { chats, closeSidePanes, draft, hook } = setup();
    await act(async () => hook.result.current.newChat());
    expect(closeSidePanes).toHaveBeenCalledTimes(1);
    expect(chats.handleNewChat).toHaveBeenCalledWith([{ id: "a", path: "/tmp/a.txt", name: "a.txt" }], expect.any(Function));
    expect(draft.current.clear).toHaveBeenCalledTimes(1);
  });

  it("selecting closes the side panes, deleting does not; the operations stay the same across renders", () => {
    const { chats, closeSidePanes, hook } = setup();
    const first = hook.result.current;
    act(() => first.selectChat("c1"));
    act(() => first.deleteChat("c2"));
    expect(chats.handleSelectChat).toHaveBeenCalledWith("c1");
    expect(chats.handleDeleteChat).toHaveBeenCalledWith("c2");
    expect(closeSidePanes).toHaveBeenCalledTimes(1);
    hook.rerender();
    expect(hook.result.current.newChat).toBe(first.newChat);
    expect(hook.result.current.selectChat).toBe(first.selectChat);
    expect(hook.result.current.deleteChat).toBe(first.deleteChat);
  });
});
