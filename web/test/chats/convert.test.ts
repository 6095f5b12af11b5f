import { describe, expect, it } from "vitest";
import type { ChatViewMessage } from "../../src/common/messages";
import { storedFingerprint, storedToView, viewToStored } from "../../src/chats/convert";
import type { StoredChatMessage } from "../../src/common/ipc/types";

const RESULT = { success: true, stdout: "a\n", stderr: "", status_code: 0, cwd: "/tmp", state: "completed", message: "ok", duration_ms: 12 };

describe("store → view", () => {
  it.each<[string, StoredChatMessage, ChatViewMessage]>([
    ["a user message", { role: "user", text: "hi" }, { role: "user", text: "hi" }],
    ["any other role is the assistant", { role: "tool", text: "x" }, { role: "assistant", text: "x" }],
    [
      "a command with its result",
      { role: "assistant", text: "done", command_executed: "ls", command_result: RESULT },
      { role: "assistant", text: "done", commandExecuted: "ls", commandResult: RESULT },
    ],
    [
      "null command fields are absent",
      { role: "assistant", text: "t", command_executed: null, command_result: null },
      { role: "assistant", text: "t" },
    ],
    [
      "a reloaded result with a null exit code",
      { role: "assistant", text: "t", command_executed: "sudo x", command_result: { success: true, stdout: "o", stderr: "", status_code: null } },
      { role: "assistant", text: "t", commandExecuted: "sudo x", commandResult: { success: true, stdout: "o", stderr: "", status_code: null } },
    ],
  ])("%s", (_n, stored, view) => {
    expect(storedToView(stored)).toEqual(view);
  });
});

describe("view → store", () => {
  it.each<[string, ChatViewMessage, StoredChatMessage]>([
    ["a plain message sends command_executed null", { role: "assistant", text: "hey" }, { role: "assistant", text: "hey", command_executed: null }],
    [
      "attachments and error payloads stay in the view",
      {
        role: "user",
        text: "see 📎 a.png",
        attachments: [{ id: "1", name: "a.png", path: "/s/a.png", mime: "image/png", kind: "image", sizeBytes: 3 }],
        errorPayload: { code: "llm", message: "m" },
      },
      { role: "user", text: "see 📎 a.png", command_executed: null },
    ],
    [
      "a result keeps its fields; an elevated one without exit code and duration",
      { role: "assistant", text: "t", commandExecuted: "sudo ls", commandResult: { success: true, stdout: "o", stderr: "", state: "completed", message: "Elevated command completed." } },
      {
        role: "assistant",
        text: "t",
        command_executed: "sudo ls",
        command_result: { success: true, stdout: "o", stderr: "", status_code: null, state: "completed", message: "Elevated command completed." },
      },
    ],
  ])("%s", (_n, view, stored) => {
    expect(viewToStored(view)).toEqual(stored);
  });

  it("round-trips a command message, and the fingerprint sees only stored fields", () => {
    const view: ChatViewMessage = { role: "assistant", text: "done", commandExecuted: "ls", commandResult: RESULT };
    expect(storedToView(viewToStored(view))).toEqual(view);
    expect(storedFingerprint([{ ...view, errorPayload: { code: "x", message: "y" } }])).toBe(storedFingerprint([view]));
    expect(storedFingerprint([{ ...view, text: "other" }])).not.toBe(storedFingerprint([view]));
  });
});
