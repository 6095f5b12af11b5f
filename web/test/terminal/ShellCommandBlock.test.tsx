// @vitest-environment happy-dom
import { render } from "@testing-library/preact";
import { describe, expect, it } from "vitest";
import { blockTone, durationText, ShellCommandBlock } from "../../src/terminal/ShellCommandBlock";
import { blockOutput, capOutput, KEPT_CHARS } from "../../src/terminal/output";

const base = { success: true, stdout: "out", stderr: "", state: "completed" };

describe("command block", () => {
  it.each([
    ["exit -1 shows no exit label", { status_code: -1 }, null],
    ["a reloaded null shows none", { status_code: null }, null],
    ["exit 0 shows", { status_code: 0 }, "exit 0"],
  ])("%s", (_n, over, label) => {
    const { container } = render(<ShellCommandBlock command="ls" result={{ ...base, ...over }} />);
    expect(container.querySelector(".shell-command-exit")?.textContent ?? null).toBe(label);
  });

  it("shows the duration above 0 with one decimal, the state label, message and folder", () => {
    const { container, rerender } = render(
      <ShellCommandBlock command="make" result={{ ...base, duration_ms: 1234, message: "Done.", cwd: "/src", status_code: 0 }} />,
    );
    expect(container.querySelector(".shell-command-duration")?.textContent).toBe("1.2s");
    expect(container.querySelector(".shell-command-state")?.textContent).toBe("Completed");
    expect(container.querySelector(".shell-command-state")?.className).toContain("state-completed");
    expect(container.querySelector(".shell-command-cwd")?.textContent).toBe("cwd: /src");
    expect(container.querySelector(".shell-command-cwd")?.getAttribute("title")).toBe("Working directory");
    expect(container.querySelector(".shell-command-toggle")?.textContent).toBe("Terminal view");
    rerender(<ShellCommandBlock command="make" result={{ ...base, duration_ms: 0 }} />);
    expect(container.querySelector(".shell-command-duration")).toBeNull();
  });

  it.each([
    [1, "<0.1s"],
    [49, "<0.1s"],
    [50, "0.1s"],
    [960, "1.0s"],
    [61234, "61.2s"],
  ])("a duration of %i ms reads %s", (ms, text) => {
    expect(durationText(ms)).toBe(text);
  });

  it.each([
    ["empty output", { stdout: "", stderr: "" }, "(no output)"],
    ["blank stderr falls back to stdout", { stdout: " files ", stderr: "  \n" }, "files"],
    ["stderr wins when it has text", { stdout: "x", stderr: "boom" }, "boom"],
  ])("output: %s", (_n, over, text) => {
    expect(blockOutput({ ...base, ...over })).toBe(text);
  });

  it.each([
    [true, "completed", "success"],
    [true, undefined, "success"],
    [false, "stalled", "warning"],
    [false, "timeout", "warning"],
    [false, "failed", "failed"],
    [false, "incomplete", "failed"],
    [true, "incomplete", "failed"],
  ] as const)("tone of success=%s state=%s is %s", (success, state, tone) => {
    expect(blockTone(success, state)).toBe(tone);
  });

  it("keeps at most the last 2,000 lines and 64 KiB of a long output", () => {
    const lines = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, i) => String(from + i)).join("\n");
    expect(capOutput(lines(1, 2000))).toBe(lines(1, 2000));
    expect(capOutput(lines(1, 2001))).toBe(`… 1 earlier line not shown\n${lines(2, 2001)}`);
    expect(capOutput(lines(1, 1000000))).toBe(`… 998,000 earlier lines not shown\n${lines(998001, 1000000)}`);
    const wide = Array.from({ length: 100 }, (_, i) => `${i} ${"w".repeat(1000)}`).join("\n");
    const shown = capOutput(wide);
    expect(shown.length).toBeLessThanOrEqual(KEPT_CHARS + 40);
    expect(shown.split("\n")[1]).toMatch(/^\d+ w{1000}$/);
    expect(shown.endsWith(`99 ${"w".repeat(1000)}`)).toBe(true);
    expect(capOutput("x".repeat(KEPT_CHARS + 5))).toBe(`… earlier output not shown\n${"x".repeat(KEPT_CHARS)}`);
    const once = capOutput(lines(1, 5000));
    expect(capOutput(once)).toBe(once);
    expect(capOutput(once + "\n" + lines(5001, 5010))).toBe(`… 3,010 earlier lines not shown\n${lines(3011, 5010)}`);
  });

  it("gives no count when the back end had already dropped the beginning", () => {
    const lines = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, i) => String(from + i)).join("\n");
    const trimmed = (body: string) => `[earlier output trimmed]\n${body}`;
    expect(capOutput(trimmed(lines(80000, 200000)))).toBe(`… earlier lines not shown\n${lines(198001, 200000)}`);
    expect(capOutput(trimmed(lines(1, 10)))).toBe(`… earlier lines not shown\n${lines(1, 10)}`);
    const once = capOutput(trimmed(lines(80000, 200000)));
    expect(capOutput(once)).toBe(once);
    expect(capOutput(once + "\n" + lines(200001, 200005))).toBe(`… earlier lines not shown\n${lines(198006, 200005)}`);
  });
});
