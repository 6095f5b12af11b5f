// Drives the loopback bridge through the page's own HTTP transport.
import { spawn, type ChildProcess } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { httpTransport, InvokeError, listen, setTransport, invoke } from "../../../src/common/ipc/bridge";

/** A call outside the contract, to see the bridge refuse it. */
const untyped = invoke as unknown as (cmd: string) => Promise<unknown>;

const bridgePath = new URL("../../../../build/tavrin-bridge", import.meta.url).pathname;
let child: ChildProcess;
let base = "";
let token = "";
let home = "";

// The bridge gets a cleaned environment, never ours: a scratch HOME, the search path, a
// keyring it cannot reach, and every cloud key and endpoint variable set empty (so that no
// .env file fills them in either).
const cloudVariables = [
  "DeepSeek_API_KEY", "DEEPSEEK_API_KEY", "deepseek_api_key", "OPENAI_API_KEY", "CLOUD_API_KEY",
  "CLOUD_API_BASE_URL", "OPENAI_BASE_URL", "OPENAI_API_BASE_URL",
];
function cleanedEnv(scratchHome: string): Record<string, string> {
  const env: Record<string, string> = {
    HOME: scratchHome,
    PATH: "/usr/bin:/bin",
    DBUS_SESSION_BUS_ADDRESS: "unix:path=/nonexistent/bus",
  };
  for (const name of cloudVariables) env[name] = "";
  return env;
}

beforeAll(async () => {
  home = mkdtempSync(join(tmpdir(), "tavrin-web-"));
  child = spawn(bridgePath, ["--http", "--dialog", "/tmp/a.md:/tmp/b.md"], {
    env: cleanedEnv(home),
    stdio: ["ignore", "pipe", "inherit"],
  });
  const first = await new Promise<string>((resolve) => {
    createInterface({ input: child.stdout! }).once("line", resolve);
  });
  const url = new URL(first);
  base = url.origin;
  token = new URLSearchParams(url.hash.slice(1)).get("token") ?? "";
  setTransport(httpTransport(base, token));
});

afterAll(() => {
  child?.kill();
  rmSync(home, { recursive: true, force: true });
});

describe("loopback bridge over HTTP", () => {
  it("answers the shell's own calls: the opener checks the address, the dialog answers from its queue", async () => {
    await expect(invoke("shell:opener.open_url", { url: "https://tavrinstudio.com" })).resolves.toBeNull();
    await expect(invoke("shell:opener.open_url", { url: "file:///etc/passwd" })).rejects.toThrow(
      "Not allowed to open url file:///etc/passwd",
    );
    await expect(invoke("shell:dialog.open", { multiple: true })).resolves.toEqual(["/tmp/a.md", "/tmp/b.md"]);
    await expect(invoke("shell:dialog.open", {})).resolves.toBeNull();
    await expect(invoke("shell:window.hide")).resolves.toBeNull();
    await expect(untyped("shell:fs.read_file")).rejects.toThrow("Command shell:fs.read_file not allowed by ACL");
  });

  it("prints a loopback address with a token", () => {
    expect(base).toMatch(/^http:\/\/127\.0\.0\.1:\d+$/);
    expect(token).toMatch(/^[0-9a-f]{48}$/);
  });

  it("answers a command with its record", async () => {
    const info = await invoke("get_platform_info");
    expect(info.os).toBe("linux");
    expect(Object.keys(info)[0]).toBe("os");
    expect(info).toHaveProperty("linuxSessionType");
  });

  it("refuses unknown commands with a plain text", async () => {
    await expect(untyped("no_such_command")).rejects.toThrow(InvokeError);
    await expect(untyped("no_such_command")).rejects.toThrow("command no_such_command not found");
  });

  it("refuses a wrong token and a foreign origin", async () => {
    const wrong = await fetch(`${base}/ipc/get_platform_info`, {
      method: "POST",
      headers: { Authorization: "Bearer nope" },
      body: "{}",
    });
    expect(wrong.status).toBe(401);
    const foreign = await fetch(`${base}/ipc/get_platform_info`, {
      method: "POST",
      headers: { Authorization: `Bearer ${token}`, Origin: "http://evil.example" },
      body: "{}",
    });
    expect(foreign.status).toBe(403);
    expect(foreign.headers.get("access-control-allow-origin")).toBeNull();
  });

  it("serves the embedded page", async () => {
    const page = await fetch(`${base}/`);
    expect(page.headers.get("content-type")).toContain("text/html");
    expect(await page.text()).toContain("<title>Tavrin</title>");
    expect((await fetch(`${base}/missing.js`)).status).toBe(404);
  });

  it("delivers events pushed by the back end", async () => {
    let stop: (() => void) | undefined;
    const got = new Promise<unknown>((resolve) => {
      void listen("window-mode-changed", (payload) => {
        stop?.();
        resolve(payload);
      }).then((s) => (stop = s));
    });
    let seen = false;
    void got.then(() => (seen = true));
    // The stream attaches on its own time: the change is made again until one arrives.
    await vi.waitFor(
      async () => {
        if (!seen) await invoke("set_window_mode", { mode: "floating", anchorTray: null });
        expect(seen).toBe(true);
      },
      { timeout: 30000, interval: 200 },
    );
    await expect(got).resolves.toBe("floating");
  });
});
