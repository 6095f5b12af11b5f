// @vitest-environment happy-dom
import { beforeEach, describe, expect, it } from "vitest";
import { errorMessageText, logStructuredError, parseErrorPayload } from "../../../src/common/ipc/errors";
import { InvokeError } from "../../../src/common/ipc/bridge";
import { fakeBridge } from "../../support/fakeBridge";

const PAYLOAD = '{"code":"llm","message":"Model is offline.","detail":"connect refused","retryable":true}';

describe("parseErrorPayload", () => {
  it.each([
    ["a payload", PAYLOAD, { code: "llm", message: "Model is offline." }],
    ["leading blanks and line feeds", `  \n\t${PAYLOAD}`, { code: "llm" }],
    ["inside an error object", new InvokeError(PAYLOAD), { code: "llm" }],
    ["not JSON after the brace", "{not json", null],
    ["no string code", '{"code":7,"message":"m"}', null],
    ["no code at all", '{"message":"m"}', null],
    ["no string message", '{"code":"fs","message":null}', null],
    ["a JSON array", '[{"code":"fs","message":"m"}]', null],
    ["a plain message", "command foo not found", null],
    ["text before the brace", 'x {"code":"fs","message":"m"}', null],
    ["a number", 42, null],
    ["nothing", undefined, null],
  ])("%s", (_name, input, expected) => {
    const got = parseErrorPayload(input);
    if (expected === null) expect(got).toBeNull();
    else expect(got).toMatchObject(expected);
  });
});

describe("errorMessageText", () => {
  it.each([
    ["the payload's message", new InvokeError(PAYLOAD), "Model is offline."],
    ["a plain error", new InvokeError("Keychain is locked."), "Execution failed: Keychain is locked."],
    ["brace but not JSON", "{oops", "Execution failed: {oops"],
    ["object without a string code", '{"code":1,"message":"m"}', 'Execution failed: {"code":1,"message":"m"}'],
    ["a non-text value", 404, "Execution failed: 404"],
  ])("%s", (_name, input, expected) => {
    expect(errorMessageText(input)).toBe(expected);
  });
});

describe("logStructuredError", () => {
  beforeEach(() => localStorage.clear());

  it("appends a payload only while the error log is on, with detail null when absent", async () => {
    const bridge = fakeBridge({ append_error_log: () => null });
    await logStructuredError(new InvokeError(PAYLOAD), "chat");
    expect(bridge.calls).toEqual([]);
    localStorage.setItem("zolv_error_log", "true");
    await logStructuredError(new InvokeError(PAYLOAD), "chat");
    await logStructuredError(new InvokeError('{"code":"fs","message":"No file."}'), "shell");
    await logStructuredError(new InvokeError("plain text"), "command");
    expect(bridge.calls).toEqual([
      ["append_error_log", { code: "llm", message: "Model is offline.", detail: "connect refused", source: "chat" }],
      ["append_error_log", { code: "fs", message: "No file.", detail: null, source: "shell" }],
    ]);
  });

  it("ignores a failing append", async () => {
    localStorage.setItem("zolv_error_log", "true");
    fakeBridge({
      append_error_log: () => {
        throw new Error("disk full");
      },
    });
    await expect(logStructuredError(new InvokeError(PAYLOAD), "chat")).resolves.toBeUndefined();
  });
});
