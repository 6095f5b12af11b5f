// @vitest-environment happy-dom
import { render } from "@testing-library/preact";
import { describe, expect, it } from "vitest";
import { blockOutput, blockTone, ShellCommandBlock } from "../../src/terminal/ShellCommandBlock";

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
});
