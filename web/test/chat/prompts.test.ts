import { describe, expect, it } from "vitest";
import { basePrompt, cutKnowledge, systemContext, TERMINAL_SECTION } from "../../src/chat/prompts";

const ctx = { activeApp: "Firefox", activeTitle: "Docs", clipboardSnippet: "Empty", shellCwd: null };

describe("prompts", () => {
  it("the base prompt holds the desktop context and the tools section, line by line", () => {
    expect(basePrompt(ctx).split("\n")).toEqual([
      "You are Tavrin 🍄, a helpful desktop assistant by Tavrin Studio.",
      "Active application: Firefox",
      "Active window title: Docs",
      "Clipboard preview: Empty",
      "Shell working directory: (session default)",
      "Answer the user's question directly and accurately. Use markdown when helpful.",
      "",
      "## Agent tools",
      "You can call tools to run commands and manage files. Use tools instead of describing actions.",
      "- shell_run: run a one-line shell command",
      "- workspace_info: get workspace root and shell cwd",
      "- fs_list, fs_read, fs_write, fs_search: file operations relative to workspace",
      "After tools run, summarize results for the user. Do not claim success without tool output.",
    ]);
    expect(basePrompt({ ...ctx, shellCwd: "/tmp" })).toContain("Shell working directory: /tmp");
  });

  it.each([
    ["a short text is trimmed", "  notes \n", "notes"],
    ["12,000 characters stay whole", "k".repeat(12000), "k".repeat(12000)],
    ["longer text is cut with a note", "k".repeat(12001), "k".repeat(12000) + "\n\n…(knowledge truncated)"],
  ])("cutKnowledge: %s", (_n, text, cut) => {
    expect(cutKnowledge(text)).toBe(cut);
  });

  it("knowledge follows a separator; a blank bundle adds nothing", () => {
    expect(systemContext(ctx, "  ")).toBe(basePrompt(ctx));
    expect(systemContext(ctx, null)).toBe(basePrompt(ctx));
    expect(systemContext(ctx, " # Prefs ")).toBe(`${basePrompt(ctx)}\n\n---\n\n# Prefs`);
  });

  it("the local section names this machine's tools", () => {
    expect(TERMINAL_SECTION).toContain("<tavrin-run>command -v git</tavrin-run>");
    expect(TERMINAL_SECTION).toContain("<tavrin-run>apt-cache policy wget</tavrin-run>");
    expect(TERMINAL_SECTION).not.toMatch(/brew|Homebrew/);
  });
});
