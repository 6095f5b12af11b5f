// @vitest-environment happy-dom
import { act, renderHook } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AUTOSAVE_DELAY_MS, useChatSessions } from "../../src/chats/useChatSessions";
import { fakeBridge, type FakeBridge } from "../support/fakeBridge";
import { fakeChatStore, session, WELCOME } from "../support/fakeChatStore";

const A = session("chat-a", 100, [{ role: "assistant", text: "welcome" }, { role: "user", text: "older question" }]);
const B = session("chat-b", 200, [
  { role: "assistant", text: "welcome" },
  { role: "user", text: "list" },
  {
    role: "assistant",
    text: "Command finished.",
    command_executed: "ls",
    command_result: { success: true, stdout: "x", stderr: "", status_code: 0, state: "completed" },
  },
]);

let store: ReturnType<typeof fakeChatStore>;
let bridge: FakeBridge;
const saves = () => bridge.calls.filter(([c]) => c === "save_chat_session");

async function started(props = { prefsLoaded: true, isThinking: false }) {
  const hook = renderHook((p: typeof props) => useChatSessions(p), { initialProps: props });
  await act(() => hook.result.current.initChatStore());
  return hook;
}

async function settle(ms = AUTOSAVE_DELAY_MS + 50) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

beforeEach(() => {
  vi.useFakeTimers();
  store = fakeChatStore([A, B], "chat-b");
  bridge = fakeBridge({ ...store.handlers, remove_staged_attachments: () => null });
});
afterEach(() => vi.useRealTimers());

describe("chat sessions", () => {
  it("starts with the greeting and loads the store's active chat, commands as results", async () => {
    const { result } = renderHook(() => useChatSessions({ prefsLoaded: false, isThinking: false }));
    expect(result.current.messages[0].text).toMatch(/^Hey — I'm Tavrin 🍄/);
    expect(result.current.activeSessionId).toBeNull();
    await act(() => result.current.initChatStore());
    expect(result.current.activeSessionId).toBe("chat-b");
    expect(result.current.chatSessions.map((s) => s.id)).toEqual(["chat-b", "chat-a"]);
    expect(result.current.messages[2]).toMatchObject({ commandExecuted: "ls", commandResult: { stdout: "x" } });
    expect(result.current.hasUserMessages).toBe(true);
  });

  it.each<[string, string, string[]]>([
    ["the listing brings the active chat: one call", "chat-b", ["get_chat_store"]],
    ["an active chat the listing cannot bring is asked for alone", "chat-gone", ["get_chat_store", "load_chat_session"]],
  ])("a start: %s", async (_, active, calls) => {
    store = fakeChatStore([A, B], active);
    bridge = fakeBridge(store.handlers);
    const hook = renderHook(() => useChatSessions({ prefsLoaded: true, isThinking: false }));
    const init = hook.result.current.initChatStore();
    await act(() => init.catch(() => undefined));
    expect(bridge.names()).toEqual(calls);
    expect(bridge.calls[0][1]).toEqual({ withActive: true });
    expect(hook.result.current.loaded).toBe(true);
    expect(hook.result.current.chatSessions.map((s) => s.id)).toEqual(["chat-b", "chat-a"]);
    if (active === "chat-b") {
      await expect(init).resolves.toBeUndefined();
      expect(hook.result.current.activeSessionId).toBe("chat-b");
      expect(hook.result.current.messages[1].text).toBe("list");
    } else {
      await expect(init).rejects.toThrow(/not found/);
      expect(hook.result.current.activeSessionId).toBeNull();
    }
  });

  it("saves nothing for loading or selecting a chat: its time and place stay", async () => {
    const { result } = await started();
    await settle();
    await act(() => result.current.handleSelectChat("chat-a"));
    await settle(2000);
    await act(() => result.current.handleSelectChat("chat-a")); // the active chat: nothing
    await settle();
    expect(saves()).toEqual([]);
    expect(store.sessions.map((s) => s.updated_at)).toEqual([100, 200]);
    expect(result.current.chatSessions.map((s) => s.id)).toEqual(["chat-b", "chat-a"]);
  });

  it("autosaves 600 ms after the last change, and not while a request runs", async () => {
    const hook = await started();
    const { result } = hook;
    act(() => result.current.setMessages((m) => [...m, { role: "user", text: "one" }]));
    await settle(300);
    act(() => result.current.setMessages((m) => [...m, { role: "user", text: "two" }]));
    await settle(400);
    expect(saves()).toEqual([]);
    await settle(300);
    expect(saves()).toHaveLength(1);
    expect((saves()[0][1].messages as unknown[]).length).toBe(5);
    expect(result.current.chatSessions[0].id).toBe("chat-b");

    hook.rerender({ prefsLoaded: true, isThinking: true });
    act(() => result.current.setMessages((m) => [...m, { role: "user", text: "three" }]));
    await settle(2000);
    expect(saves()).toHaveLength(1);
    hook.rerender({ prefsLoaded: true, isThinking: false });
    await settle();
    expect(saves()).toHaveLength(2);
  });

  it("saves the current chat before a switch, so a report appended just before is kept", async () => {
    const { result } = await started();
    act(() => result.current.setMessages((m) => [...m, { role: "assistant", text: "report" }]));
    await act(() => result.current.handleSelectChat("chat-a"));
    expect(store.sessions.find((s) => s.id === "chat-b")!.messages.at(-1)!.text).toBe("report");
    expect(result.current.activeSessionId).toBe("chat-a");
    expect(result.current.messages.at(-1)!.text).toBe("older question");
  });

  it("new chat saves the current chat first, removes pending attachments and shows the welcome", async () => {
    const { result } = await started();
    act(() => result.current.setMessages((m) => [...m, { role: "assistant", text: "report" }]));
    const clear = vi.fn();
    const pending = [{ id: "1", name: "a.txt", path: "/staging/a.txt", mime: "text/plain", kind: "text", sizeBytes: 1 }];
    await act(() => result.current.handleNewChat(pending, clear));
    expect(bridge.names().slice(-4)).toEqual(["remove_staged_attachments", "save_chat_session", "create_chat_session", "get_chat_store"]);
    expect(clear).toHaveBeenCalled();
    expect(store.sessions.find((s) => s.id === "chat-b")!.messages.at(-1)!.text).toBe("report");
    expect(result.current.messages).toEqual([{ role: "assistant", text: WELCOME }]);
    expect(result.current.chatSessions).toHaveLength(3);
    await settle();
    expect(saves()).toHaveLength(1);
  });

  it("a failing save stops the switch", async () => {
    const { result } = await started();
    store.handlers.save_chat_session = () => {
      throw new Error('{"code":"fs","message":"Could not write chat store."}');
    };
    fakeBridge(store.handlers);
    act(() => result.current.setMessages((m) => [...m, { role: "user", text: "unsaved" }]));
    await act(() => expect(result.current.handleSelectChat("chat-a")).rejects.toThrow("Could not write"));
    expect(result.current.activeSessionId).toBe("chat-b");
  });

  it("deleting the active chat shows the one the back end made active; another leaves the view", async () => {
    const { result } = await started();
    await act(() => result.current.handleDeleteChat("chat-a"));
    expect(result.current.activeSessionId).toBe("chat-b");
    expect(result.current.chatSessions.map((s) => s.id)).toEqual(["chat-b"]);
    await act(() => result.current.handleNewChat([], () => undefined));
    const fresh = result.current.activeSessionId!;
    await act(() => result.current.handleDeleteChat(fresh));
    expect(result.current.activeSessionId).toBe("chat-b");
    expect(result.current.messages.at(-1)!.commandExecuted).toBe("ls");
  });

  it("a store that cannot be read keeps the greeting, no active chat and saves nothing", async () => {
    fakeBridge({
      get_chat_store: () => {
        throw new Error('{"code":"fs","message":"Chat store file is corrupted."}');
      },
    });
    const { result } = renderHook(() => useChatSessions({ prefsLoaded: true, isThinking: false }));
    await act(() => expect(result.current.initChatStore()).rejects.toThrow("corrupted"));
    act(() => result.current.setMessages((m) => [...m, { role: "user", text: "x" }]));
    await settle();
    expect(result.current.activeSessionId).toBeNull();
    expect(result.current.chatSessions).toEqual([]);
  });

  it("a store that cannot be read is reported; setting it aside starts a new store that keeps what was written", async () => {
    const fresh = fakeChatStore([session("chat-new", 5, [{ role: "assistant", text: WELCOME }])], "chat-new");
    let damaged = true;
    const calls = fakeBridge({
      ...fresh.handlers,
      get_chat_store: () => {
        if (damaged) throw new Error('{"code":"fs","message":"Chat store file is corrupted.","detail":"EOF while parsing a value at line 9 column 3","retryable":false}');
        return fresh.handlers.get_chat_store();
      },
      set_aside_chat_store: () => {
        if (!damaged) throw new Error('{"code":"fs","message":"The chat store is not damaged; it was left as it is.","retryable":false}');
        damaged = false;
        return { keptAs: "/d/chats/store.json.damaged-20261216-180000" };
      },
    });
    const { result } = renderHook(() => useChatSessions({ prefsLoaded: true, isThinking: false }));
    await act(() => expect(result.current.initChatStore()).rejects.toThrow("corrupted"));
    expect(result.current.storeFault).toMatchObject({ code: "fs", message: "Chat store file is corrupted.", detail: "EOF while parsing a value at line 9 column 3" });
    act(() => result.current.setMessages((m) => [...m, { role: "user", text: "written meanwhile" }]));
    await act(() => result.current.setAsideDamagedStore());
    expect(result.current.storeFault).toBeNull();
    expect(result.current.activeSessionId).toBe("chat-new");
    expect(fresh.sessions[0].messages.map((m) => m.text)).toContain("written meanwhile");
    expect(result.current.messages.at(-1)!.text).toBe("written meanwhile");

    // A refusal is shown in place of the old error; nothing else changes.
    await act(() => result.current.setAsideDamagedStore());
    expect(result.current.storeFault?.message).toBe("The chat store is not damaged; it was left as it is.");
    expect(calls.calls.filter(([c]) => c === "set_aside_chat_store")).toHaveLength(2);
  });

  it("a message sent while the new store's chat is on its way is kept and saved there, and the fault shows until then", async () => {
    const fresh = fakeChatStore([session("chat-new", 5, [{ role: "assistant", text: WELCOME }])], "chat-new");
    let damaged = true;
    let arrive: () => void = () => undefined;
    fakeBridge({
      ...fresh.handlers,
      get_chat_store: () => {
        if (damaged) throw new Error('{"code":"fs","message":"Chat store file is corrupted.","retryable":false}');
        return fresh.handlers.get_chat_store();
      },
      set_aside_chat_store: () => {
        damaged = false;
        return { keptAs: "/d/chats/store.json.damaged-20261216-180000" };
      },
      load_chat_session: (args) => new Promise((resolve) => (arrive = () => resolve(fresh.handlers.load_chat_session!(args)))),
    });
    const { result } = renderHook(() => useChatSessions({ prefsLoaded: true, isThinking: false }));
    await act(() => expect(result.current.initChatStore()).rejects.toThrow("corrupted"));
    let done: Promise<void> = Promise.resolve();
    await act(async () => {
      done = result.current.setAsideDamagedStore();
      await vi.advanceTimersByTimeAsync(10);
    });
    expect(result.current.storeFault?.message).toBe("Chat store file is corrupted.");
    act(() => result.current.setMessages((m) => [...m, { role: "user", text: "sent while it loads" }]));
    await act(async () => {
      arrive();
      await done;
    });
    expect(result.current.storeFault).toBeNull();
    expect(result.current.activeSessionId).toBe("chat-new");
    expect(result.current.messages.at(-1)!.text).toBe("sent while it loads");
    expect(fresh.sessions[0].messages.map((m) => m.text)).toContain("sent while it loads");
  });
});
