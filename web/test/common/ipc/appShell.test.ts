import { describe, expect, it } from "vitest";
import { convertFileSrc, hideWindow, openDialog, openUrl, pickPaths } from "../../../src/common/ipc/appShell";
import { fakeBridge } from "../../support/fakeBridge";

describe("application shell calls", () => {
  it("go over the bridge with the shell prefix", async () => {
    const bridge = fakeBridge({
      "shell:dialog.open": (a) => (a.multiple ? ["/a", "/b"] : "/a"),
      "shell:opener.open_url": () => null,
      "shell:window.hide": () => null,
    });
    await expect(openDialog({ multiple: true })).resolves.toEqual(["/a", "/b"]);
    await openUrl("https://tavrinstudio.com");
    await hideWindow();
    expect(bridge.calls).toEqual([
      ["shell:dialog.open", { multiple: true }],
      ["shell:opener.open_url", { url: "https://tavrinstudio.com/" }],
      ["shell:window.hide", {}],
    ]);
  });

  it("give the picked paths as a list: empty when cancelled, one entry for a single pick", async () => {
    const answers: (string | string[] | null)[] = [null, "/one", ["/a", "/b"]];
    fakeBridge({ "shell:dialog.open": () => answers.shift() ?? null });
    await expect(pickPaths({})).resolves.toEqual([]);
    await expect(pickPaths({})).resolves.toEqual(["/one"]);
    await expect(pickPaths({ multiple: true })).resolves.toEqual(["/a", "/b"]);
  });

  it("open only https addresses", async () => {
    const bridge = fakeBridge({ "shell:opener.open_url": () => null });
    for (const url of ["http://tavrinstudio.com", "file:///etc/passwd", "mailto:a@b.c", "javascript:alert(1)", "nope"]) {
      await expect(openUrl(url)).rejects.toThrow("Only https addresses");
    }
    expect(bridge.calls).toEqual([]);
  });

  it("turn a local path into a tavrin-file address, each component encoded", () => {
    expect(convertFileSrc("/home/u/.local/share/x/chat-staging/a b%#.png")).toBe(
      "tavrin-file://localhost/home/u/.local/share/x/chat-staging/a%20b%25%23.png",
    );
  });
});
