import { describe, expect, it } from "vitest";
import { setTransport } from "../src/ipc";
import { convertFileSrc, hideWindow, openDialog, openUrl } from "../src/shell";

describe("shell calls", () => {
  it("go over the bridge with the shell prefix", async () => {
    const calls: [string, Record<string, unknown>][] = [];
    setTransport({
      async invoke(cmd, args) {
        calls.push([cmd, args]);
        return cmd === "shell:dialog.open" ? ["/a", "/b"] : null;
      },
      start() {},
    });
    await expect(openDialog({ multiple: true })).resolves.toEqual(["/a", "/b"]);
    await openUrl("https://tavrinstudio.com");
    await hideWindow();
    expect(calls).toEqual([
      ["shell:dialog.open", { multiple: true }],
      ["shell:opener.open_url", { url: "https://tavrinstudio.com" }],
      ["shell:window.hide", {}],
    ]);
  });

  it("turn a local path into a tavrin-file address, each component encoded", () => {
    expect(convertFileSrc("/home/u/.local/share/x/chat-staging/a b%#.png")).toBe(
      "tavrin-file://localhost/home/u/.local/share/x/chat-staging/a%20b%25%23.png",
    );
  });
});
