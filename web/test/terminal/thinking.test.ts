import { afterEach, describe, expect, it, vi } from "vitest";
import { lastLineSummary, loadedAnnouncement, outputAnnouncer } from "../../src/terminal/announce";
import { replayText } from "../../src/terminal/liveText";
import {
  appendShellOutput,
  newShellOutputBuffer,
  SHELL_OUTPUT_KEEP,
  shellOutputText,
  plainTerminalText,
  thinkingFeed,
  thinkingFromBuffer,
  thinkingFromOutput,
  thinkingFromProgress,
} from "../../src/terminal/thinking";

const lines = (n: number, sep = "\n") => Array.from({ length: n }, (_, i) => `line ${i + 1}`).join(sep);

describe("thinking text from shell output", () => {
  it.each([
    ["20 lines show lines 9 to 20", lines(20), lines(20).split("\n").slice(8).join("\n")],
    ["carriage returns before line feeds go", lines(3, "\r\n") + "\r\n", "line 1\nline 2\nline 3"],
    ["a line of 800 characters shows its last 500", "x".repeat(300) + "y".repeat(500), "y".repeat(500)],
    ["blank output shows nothing", "\n  \n", ""],
    ["terminal control sequences are not shown", "\x1b[?2004hbash$ \x1b[31mred\x1b[0m\n\x1b]0;title\x07done", "bash$ red\ndone"],
  ])("%s", (_n, buffer, text) => {
    expect(thinkingFromOutput(buffer)).toBe(text);
  });

  it("the buffer keeps the newest output and at least 64 KiB of it, never unbounded", () => {
    const buffer = newShellOutputBuffer();
    let total = "";
    for (let i = 0; i < 2000; i++) {
      const chunk = `${i} ${"z".repeat(i % 7 === 0 ? 3000 : 40)}\n`;
      appendShellOutput(buffer, chunk);
      total += chunk;
      expect(buffer.size).toBeLessThanOrEqual(SHELL_OUTPUT_KEEP + chunk.length + 3010);
    }
    const kept = shellOutputText(buffer);
    expect(kept.length).toBe(buffer.size);
    expect(kept.length).toBeGreaterThanOrEqual(SHELL_OUTPUT_KEEP);
    expect(total.endsWith(kept)).toBe(true);
    expect(thinkingFromBuffer(buffer)).toBe(thinkingFromOutput(total));
  });

  it("the thinking text of chunks split anywhere is that of the whole text", () => {
    const text = lines(30, "\r\n") + "\r\npartial";
    const buffer = newShellOutputBuffer();
    for (let i = 0; i < text.length; i += 7) appendShellOutput(buffer, text.slice(i, i + 7));
    expect(thinkingFromBuffer(buffer)).toBe(thinkingFromOutput(text));
    expect(thinkingFromBuffer(buffer).split("\n")[0]).toBe("line 20");
  });
});

describe("the thinking feed", () => {
  afterEach(() => vi.useRealTimers());

  it("sets the text from output ten times a second at most; a progress event wins over output before it", () => {
    vi.useFakeTimers();
    const shown: string[] = [];
    const feed = thinkingFeed(newShellOutputBuffer(), (t) => shown.push(t));
    feed.output("one\n");
    feed.output("two\n");
    vi.advanceTimersByTime(99);
    expect(shown).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(shown).toEqual(["one\ntwo"]);
    feed.output("three\n");
    feed.progress({ phase: "completed", command: "x", exit_code: 0, message: "Command completed successfully." });
    vi.advanceTimersByTime(100);
    expect(shown.at(-1)).toBe("Command completed successfully.");
    feed.progress({ phase: "running", command: "ls", exit_code: null, message: null });
    feed.output("four\n");
    vi.advanceTimersByTime(100);
    expect(shown.at(-1)).toBe("one\ntwo\nthree\nfour");
    // A run's start empties the buffer: what came before was another run's.
    feed.progress({ phase: "started", command: "pwd", exit_code: null, message: null });
    feed.output("/tmp\n");
    vi.advanceTimersByTime(100);
    expect(shown.at(-1)).toBe("/tmp");
  });

  it("plain text of terminal output drops control sequences and carriage returns", () => {
    expect(plainTerminalText("\x1b[31my\x1b[0m\r\ny\r\r\nprogress 10%\rprogress 20%\r\n")).toBe("y\ny\nprogress 20%");
  });
});

describe("thinking text from progress events", () => {
  it.each([
    [{ phase: "running", command: "ls -la", message: null }, "Running: ls -la"],
    [{ phase: "running", command: "", message: null }, null],
    [{ phase: "stalled", command: "sudo x", message: "" }, "Stalled — waiting for terminal output…"],
    [{ phase: "stalled", command: "sudo x", message: "Command appears stalled." }, "Command appears stalled."],
    [{ phase: "timeout", command: "x", message: null }, "Timed out — captured partial output."],
    [{ phase: "started", command: "x", message: null }, null],
  ])("%j", (p, text) => {
    expect(thinkingFromProgress({ exit_code: null, ...p })).toBe(text);
  });
});

describe("announcements", () => {
  afterEach(() => vi.useRealTimers());

  it.each([
    ["the last non-empty line, trimmed", "first\n  second  \n\n", "second"],
    ["120 characters stay whole", "a".repeat(120), "a".repeat(120)],
    ["longer lines are cut to 119 and an ellipsis", "b".repeat(121), "b".repeat(119) + "…"],
    ["nothing to say", "\n \n", ""],
  ])("lastLineSummary: %s", (_n, text, summary) => {
    expect(lastLineSummary(text)).toBe(summary);
  });

  it("counts loaded lines", () => {
    expect(loadedAnnouncement("one\n\n")).toBe("Command output loaded, 1 line.");
    expect(loadedAnnouncement("one\ntwo")).toBe("Command output loaded, 2 lines.");
    expect(loadedAnnouncement("  ")).toBe("Command output loaded.");
  });

  it("several chunks within two seconds give one announcement of the last line", () => {
    vi.useFakeTimers();
    const said: string[] = [];
    const a = outputAnnouncer((t) => said.push(t));
    a.push("building 1\n");
    vi.advanceTimersByTime(900);
    a.push("building 2\nlinking\n");
    vi.advanceTimersByTime(1099);
    expect(said).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(said).toEqual(["Terminal: linking"]);
    a.push("\n");
    vi.advanceTimersByTime(2000);
    expect(said).toHaveLength(1);
    a.push("late");
    a.stop();
    vi.advanceTimersByTime(5000);
    expect(said).toHaveLength(1);
  });

  it("replays line ends as carriage return and line feed", () => {
    expect(replayText("a\nb")).toBe("a\r\nb\r\n");
    expect(replayText("a\r\nb\n")).toBe("a\r\nb\r\n");
  });
});
