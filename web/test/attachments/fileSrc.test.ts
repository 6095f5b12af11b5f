// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from "vitest";
import type { DetachedWindowAPI } from "happy-dom";
import { convertFileSrc } from "../../src/common/ipc/appShell";

/** The test window's own controls (happy-dom gives every window them). */
const happyDOM = (window as unknown as { happyDOM: DetachedWindowAPI }).happyDOM;

describe("thumbnail addresses in a plain browser", () => {
  afterEach(() => {
    delete window.webkit;
  });

  it("go to the loopback bridge's file route with the page's token", () => {
    happyDOM.setURL("http://127.0.0.1:4567/#token=abc123");
    expect(convertFileSrc("/home/u/.local/share/x/tavrin/chat-staging/0_9_a b.png")).toBe(
      "http://127.0.0.1:4567/__bridge/file/home/u/.local/share/x/tavrin/chat-staging/0_9_a%20b.png?token=abc123",
    );
  });

  it("use the app's own scheme inside the web view", () => {
    happyDOM.setURL("tavrin://localhost/index.html");
    window.webkit = { messageHandlers: { tavrin: { postMessage: async () => null } } };
    expect(convertFileSrc("/d/tavrin/chat-staging/x.png")).toBe("tavrin-file://localhost/d/tavrin/chat-staging/x.png");
  });
});
