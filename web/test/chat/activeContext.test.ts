import { afterEach, describe, expect, it, vi } from "vitest";
import { clipboardPreview, elevationFailureText, pollActiveContext, startActiveContextPolling } from "../../src/chat/activeContext";
import { scripted } from "../support/scripted";

const LINUX = { supportsActiveWindowContext: true, supportsClipboardContext: true, supportsAccessibilitySettings: false };

describe("clipboard preview", () => {
  it.each([
    ["30 characters show whole", "c".repeat(30), "c".repeat(30)],
    ["31 show the first 30 and ...", "c".repeat(31), "c".repeat(30) + "..."],
    ["it is trimmed first", `  ${"c".repeat(30)}  `, "c".repeat(30)],
    ["only blanks show an empty tag", "   ", ""],
    ["nothing is Empty", "", "Empty"],
    ["characters, not code units", "🍄".repeat(31), "🍄".repeat(30) + "..."],
  ])("%s", (_n, text, shown) => {
    expect(clipboardPreview(text)).toBe(shown);
  });
});

describe("one poll", () => {
  it("a window without a name is the desktop; a failing clipboard is unreadable", async () => {
    const s = scripted({
      get_active_window: () => ({ app_name: "", window_title: "", os: "linux" }),
      get_clipboard_text: () => {
        throw new Error("xclip failed");
      },
    });
    const c = await pollActiveContext(s.invoke, LINUX);
    expect(c).toEqual({ activeApp: "Desktop", activeTitle: "Screen", clipboardSnippet: "Unreadable", accessibilityGranted: true });
    expect(s.args("check_accessibility_permissions")).toHaveLength(0);
  });

  it("a failing window read keeps the old values; unsupported parts are not asked", async () => {
    const s = scripted({ check_accessibility_permissions: () => false });
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const c = await pollActiveContext(s.invoke, { supportsActiveWindowContext: true, supportsClipboardContext: false, supportsAccessibilitySettings: true });
    expect(c).toEqual({ accessibilityGranted: false });
    expect(s.calls.map(([cmd]) => cmd)).toEqual(["get_active_window", "check_accessibility_permissions"]);
  });
});

describe("polling", () => {
  afterEach(() => vi.useRealTimers());

  function fakeDocument(hidden: boolean) {
    const listeners = new Set<() => void>();
    return {
      hidden,
      addEventListener: (_: string, fn: () => void) => listeners.add(fn),
      removeEventListener: (_: string, fn: () => void) => listeners.delete(fn),
      show(h: boolean) {
        this.hidden = h;
        listeners.forEach((fn) => fn());
      },
    };
  }

  it("polls at once and every 2.5 s while shown, not at all while hidden, and at once on showing", async () => {
    vi.useFakeTimers();
    const s = scripted({ get_active_window: () => ({ app_name: "Code", os: "linux", window_title: "x" }), get_clipboard_text: () => "" });
    const doc = fakeDocument(false);
    const seen: unknown[] = [];
    const stop = startActiveContextPolling(LINUX, (c) => seen.push(c), { invoke: s.invoke, doc: doc as unknown as Document });
    const clipboardReads = () => s.args("get_clipboard_text").length;
    await vi.advanceTimersByTimeAsync(0);
    expect(clipboardReads()).toBe(1);
    await vi.advanceTimersByTimeAsync(5000);
    expect(clipboardReads()).toBe(3);
    doc.show(true);
    await vi.advanceTimersByTimeAsync(60000);
    expect(clipboardReads()).toBe(3);
    doc.show(false);
    await vi.advanceTimersByTimeAsync(0);
    expect(clipboardReads()).toBe(4);
    await vi.advanceTimersByTimeAsync(2500);
    expect(clipboardReads()).toBe(5);
    stop();
    await vi.advanceTimersByTimeAsync(10000);
    expect(clipboardReads()).toBe(5);
    expect(seen[0]).toMatchObject({ activeApp: "Code", clipboardSnippet: "Empty" });
  });

  it("a page that starts hidden polls only once shown", async () => {
    vi.useFakeTimers();
    const s = scripted({ get_active_window: () => ({ app_name: "", os: "linux", window_title: "" }), get_clipboard_text: () => "x" });
    const doc = fakeDocument(true);
    startActiveContextPolling(LINUX, () => undefined, { invoke: s.invoke, doc: doc as unknown as Document });
    await vi.advanceTimersByTimeAsync(10000);
    expect(s.calls).toHaveLength(0);
    doc.show(false);
    await vi.advanceTimersByTimeAsync(0);
    expect(s.args("get_clipboard_text")).toHaveLength(1);
  });
});

describe("elevation test failure text", () => {
  it.each([
    ["a payload shows its message and detail", '{"code":"PermissionDenied","message":"Elevation was cancelled.","detail":"pkexec: 126"}', "Elevation was cancelled. (pkexec: 126)"],
    ["a payload without detail shows its message", '  {"code":"X","message":"No polkit agent."}', "No polkit agent."],
    ["plain text stays as it is", "pkexec not found", "pkexec not found"],
  ])("%s", (_n, error, shown) => {
    expect(elevationFailureText(error)).toBe(shown);
    expect(elevationFailureText(new Error(error))).toBe(shown);
  });
});
