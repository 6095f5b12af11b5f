// Helpers of the settings, keyring and attachment tests: what the page asks of the bridge,
// a scratch folder for files a test hands the bridge, and opening settings once loaded.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterEach } from "vitest";

// The active-context polling asks these every 2.5 s, whatever the test does.
const POLLING = new Set(["get_active_window", "get_clipboard_text", "check_accessibility_permissions"]);

/** Every IPC call the page makes from now on, with its arguments and its answer's text,
 *  apart from the active-context polling. */
export function recordCalls(page: Page) {
  const calls: { cmd: string; args: Record<string, unknown>; answer: Promise<string> }[] = [];
  page.on("request", (r) => {
    const m = /\/ipc\/([^/?]+)/.exec(r.url());
    if (!m || POLLING.has(decodeURIComponent(m[1]))) return;
    calls.push({
      cmd: decodeURIComponent(m[1]),
      args: JSON.parse(r.postData() || "{}"),
      answer: r.response().then((res) => res?.text() ?? "").catch(() => ""),
    });
  });
  return {
    names: () => calls.map((c) => c.cmd),
    of: (cmd: string) => calls.filter((c) => c.cmd === cmd).map((c) => c.args),
    answers: () => Promise.all(calls.map((c) => c.answer)),
  };
}

/** A folder per test for files it hands the bridge (picked files, programs); removed after it. */
export function useScratchDir(): () => string {
  let dir: string | null = null;
  afterEach(() => {
    if (dir) rmSync(dir, { recursive: true, force: true });
    dir = null;
  });
  return () => (dir ??= mkdtempSync(join(tmpdir(), "tavrin-e2e-files-")));
}

/** Opens settings and waits until its sections have loaded what they show. */
export async function openSettings(page: Page): Promise<void> {
  await page.getByRole("button", { name: "Settings", exact: true }).click();
  await page.locator(".api-key-badge").waitFor();
  await page.locator(".agent-workspace-row").waitFor();
  await page.locator("#settings-endpoint").waitFor();
}

/** Keeps what a test starts (bridges, pages) and ends it after the test, last first. */
export function useCleanup(): <T extends { close(): Promise<void> } | { stop(): Promise<void> }>(started: T) => T {
  const started: (() => Promise<void>)[] = [];
  afterEach(async () => {
    for (const end of started.splice(0).reverse()) await end();
  });
  return (x) => {
    started.push("stop" in x ? () => x.stop() : () => x.close());
    return x;
  };
}

/** The limit of a wait on the page, the bridge or the model fake: generous, for a loaded machine. */
export const LONG = { timeout: 60_000, interval: 100 };
