// End-to-end fixture: the real page served by build/tavrin-bridge --http (a scratch HOME,
// a cleaned environment, optional open-dialog answers, an optional fake model server) and
// Debian's Chromium driven by playwright-core. One browser per test file (useBrowser); a
// bridge per test or per file (startBridge); a fresh browser context per page (openApp).
import { spawn, type ChildProcess } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { chromium, type Browser, type BrowserContext, type Page } from "playwright-core";
import { afterAll, beforeAll } from "vitest";

const BUILD = new URL("../../build/", import.meta.url).pathname;
export const CHROMIUM = process.env.TAVRIN_CHROMIUM ?? "/usr/bin/chromium";
export const SHOTS = process.env.TAVRIN_E2E_SHOTS ?? "";

/** The chat store file of a scratch home, for seeding. */
export interface SeedChat {
  id: string;
  title: string;
  updated_at: number;
  messages: Record<string, unknown>[];
}

export interface BridgeOptions {
  /** Answers for the next open dialogs, oldest first; an empty list is a cancel. */
  dialogs?: string[][];
  /** Start the recording fake model server and point the cloud settings at it. */
  fakeModel?: boolean;
  /** With the fake model server: give the cloud a key (default), or leave only local. */
  cloudKey?: boolean;
  /** Start in this scratch home (of a bridge stopped with keepHome): a restart. */
  home?: string;
  /** Chats written into the store before the bridge starts, and the active one. */
  chats?: { sessions: SeedChat[]; activeId: string | null };
  /** Keep credentials in the bridge's memory (no keyring here), with these stored first;
   *  with the fake model server, "ollama_url" points at it unless given. */
  credentials?: Record<string, string>;
  env?: Record<string, string>;
  /** Give the bridge the session bus, so it reaches the test keyring that scripts/test-session
   *  unlocks (TAVRIN_TEST_KEYRING=1). Refused outside that session, so a test never writes
   *  the developer's own keyring. Tests that use it share one keyring: keep them in one file. */
  keyring?: boolean;
}

/** The session bus of the private test keyring; fails outside scripts/test-session. */
export function testKeyringBus(): string {
  const bus = process.env.DBUS_SESSION_BUS_ADDRESS;
  if (process.env.TAVRIN_TEST_KEYRING !== "1" || !bus) {
    throw new Error("This test needs the private test keyring: run it through make test (scripts/test-session).");
  }
  return bus;
}

export interface Bridge {
  url: string; // the page address with the token
  base: string;
  token: string;
  home: string;
  dataDir: string;
  modelBase: string | null;
  /** Sends an event to the page as the desktop's menus would. */
  emit(event: string, payload?: unknown): Promise<void>;
  /** Calls a command directly, as the page would. */
  invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T>;
  /** Stops the bridge; its scratch home is removed unless `keepHome`. */
  stop(keepHome?: boolean): Promise<void>;
}

function firstLine(child: ChildProcess, what: string): Promise<string> {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${what} printed no address`)), 60000);
    child.once("exit", (code) => reject(new Error(`${what} ended early (${code})`)));
    createInterface({ input: child.stdout! }).once("line", (line) => {
      clearTimeout(timer);
      resolve(line.trim());
    });
  });
}

function stopChild(child: ChildProcess): Promise<void> {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => {
    const timer = setTimeout(() => child.kill("SIGKILL"), 10000);
    child.once("exit", () => {
      clearTimeout(timer);
      resolve();
    });
    child.kill("SIGTERM");
  });
}

function writeStore(dataDir: string, chats: NonNullable<BridgeOptions["chats"]>): void {
  const dir = join(dataDir, "chats");
  mkdirSync(dir, { recursive: true, mode: 0o700 });
  const store = {
    version: 1,
    active_id: chats.activeId,
    sessions: chats.sessions.map((s) => ({ id: s.id, title: s.title, created_at: s.updated_at, updated_at: s.updated_at, messages: s.messages })),
  };
  writeFileSync(join(dir, "store.json"), JSON.stringify(store, null, 2), { mode: 0o600 });
}

export async function startBridge(o: BridgeOptions = {}): Promise<Bridge> {
  const home = o.home ?? mkdtempSync(join(tmpdir(), "tavrin-e2e-"));
  const dataDir = join(home, ".local/share/com.tavrinstudio.tavrin/tavrin");
  if (o.chats) writeStore(dataDir, o.chats);
  const children: ChildProcess[] = [];
  // Only what the bridge needs: no display, no session bus unless the test asks for the
  // test keyring (without it the keyring reads as empty), no key or endpoint of the developer's.
  const env: Record<string, string> = {
    PATH: process.env.PATH ?? "/usr/bin:/bin",
    HOME: home,
    LANG: "C.UTF-8",
    TZ: process.env.TZ ?? "UTC",
    SHELL: "/bin/bash",
    DBUS_SESSION_BUS_ADDRESS: o.keyring ? testKeyringBus() : "disabled:",
    ...o.env,
  };
  let modelBase: string | null = null;
  if (o.fakeModel) {
    const model = spawn(join(BUILD, "fake-model-server"), [], { env, stdio: ["ignore", "pipe", "inherit"] });
    children.push(model);
    modelBase = await firstLine(model, "fake-model-server");
    if (o.cloudKey !== false) {
      env.DEEPSEEK_API_KEY = "test-key";
      env.CLOUD_API_BASE_URL = modelBase;
    }
  }
  const args = ["--http"];
  for (const d of o.dialogs ?? []) args.push("--dialog", d.join(":"));
  if (o.credentials) args.push("--memory-keychain");
  const child = spawn(join(BUILD, "tavrin-bridge"), args, { env, cwd: home, stdio: ["ignore", "pipe", "pipe"] });
  children.push(child);
  child.stderr!.on("data", (b: Buffer) => {
    if (process.env.TAVRIN_E2E_VERBOSE) process.stderr.write(b);
  });
  const url = await firstLine(child, "tavrin-bridge");
  const parsed = new URL(url);
  const token = new URLSearchParams(parsed.hash.slice(1)).get("token") ?? "";
  const auth = { Authorization: `Bearer ${token}`, "Content-Type": "application/json" };
  const bridge: Bridge = {
    url,
    base: parsed.origin,
    token,
    home,
    dataDir,
    modelBase,
    async emit(event, payload = null) {
      const res = await fetch(`${parsed.origin}/__bridge/emit`, { method: "POST", headers: auth, body: JSON.stringify({ event, payload }) });
      if (!res.ok) throw new Error(`emit ${event}: ${res.status}`);
    },
    async invoke<T>(cmd: string, a: Record<string, unknown> = {}) {
      const res = await fetch(`${parsed.origin}/ipc/${encodeURIComponent(cmd)}`, { method: "POST", headers: auth, body: JSON.stringify(a) });
      const body = (await res.json()) as { ok?: T; err?: string };
      if ("err" in body) throw new Error(body.err);
      return body.ok as T;
    },
    async stop(keepHome = false) {
      await Promise.all(children.map(stopChild));
      if (!keepHome) rmSync(home, { recursive: true, force: true });
    },
  };
  if (o.credentials) {
    const stored = { ...(modelBase ? { ollama_url: modelBase } : {}), ...o.credentials };
    for (const [key, value] of Object.entries(stored)) await bridge.invoke("store_credential", { key, value });
  }
  return bridge;
}

/** One Chromium per test file, started before its tests and closed after them. */
export function useBrowser(): () => Browser {
  let browser: Browser | null = null;
  beforeAll(async () => {
    // Playwright gives every launch a fresh, empty profile (--user-data-dir) of its own.
    browser = await chromium.launch({
      executablePath: CHROMIUM,
      args: [
        "--headless",
        "--no-sandbox",
        "--disable-gpu",
        "--disable-quic",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
      ],
    });
  });
  afterAll(async () => {
    await browser?.close();
  });
  return () => {
    if (!browser) throw new Error("the browser has not started");
    return browser;
  };
}

export interface AppOptions {
  /** Local-storage entries present before the page's first script. Onboarding is marked
   *  done unless the test sets that key itself (to null: left out). */
  storage?: Record<string, string | null>;
  viewport?: { width: number; height: number };
  colorScheme?: "light" | "dark";
  reducedMotion?: "reduce" | "no-preference";
  /** Set the page's test probe (window.__tavrinProbe) before its script runs. */
  probe?: boolean;
  /** Runs in the page before its own script (an observer that records what it shows). */
  initScript?: () => void;
}

export interface App {
  page: Page;
  context: BrowserContext;
  /** Console errors and page errors seen so far. */
  errors: string[];
  close(): Promise<void>;
}

/** Opens the page in a fresh browser context and waits for its full layout. */
export async function openApp(browser: Browser, bridge: Bridge, o: AppOptions = {}): Promise<App> {
  const context = await browser.newContext({
    viewport: o.viewport ?? { width: 1000, height: 720 },
    colorScheme: o.colorScheme ?? "light",
    reducedMotion: o.reducedMotion ?? "no-preference",
  });
  const storage = { zolv_onboarding_complete: "true", ...o.storage };
  await context.addInitScript((entries: Record<string, string | null>) => {
    // Seed once per context: a reload must see what the page itself stored.
    if (sessionStorage.getItem("__e2e_seeded")) return;
    sessionStorage.setItem("__e2e_seeded", "1");
    for (const [k, v] of Object.entries(entries)) if (v !== null) localStorage.setItem(k, v);
  }, storage);
  if (o.probe) await context.addInitScript(() => (window.__tavrinProbe = true));
  if (o.initScript) await context.addInitScript(o.initScript);
  // Every wait on the page (a locator, a navigation) has a limit that holds on a loaded machine.
  context.setDefaultTimeout(60000);
  const page = await context.newPage();
  const errors: string[] = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  page.on("console", (m) => {
    if (m.type() === "error") errors.push(m.text());
  });
  // Until the page's event stream is open, an event the test sends (a menu's, a window
  // mode's) is lost: the bridge answers the stream's request once it has subscribed it.
  const stream = page.waitForResponse((r) => new URL(r.url()).pathname === "/events");
  await page.goto(bridge.url);
  await page.locator(".app-titlebar").waitFor();
  await stream;
  return { page, context, errors, close: () => context.close() };
}

/** Saves a screenshot when TAVRIN_E2E_SHOTS names a folder. */
export async function shot(page: Page, name: string): Promise<void> {
  if (!SHOTS) return;
  mkdirSync(SHOTS, { recursive: true });
  await page.screenshot({ path: join(SHOTS, `${name}.png`) });
}
