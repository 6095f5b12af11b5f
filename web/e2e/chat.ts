// Helpers of the chat's end-to-end tests: a bridge with the recording fake model server and
// credentials in memory, the page on it in windowed mode (stopped after each test), and the
// composer's send.
import type { Browser, Page } from "playwright-core";
import { afterEach } from "vitest";
import { openApp, startBridge, type App, type Bridge, type BridgeOptions } from "./fixture";

export interface ChatApp {
  app: App;
  page: Page;
  /** The fake model server's address. */
  model: string;
  b: Bridge;
}

/** A starter of chat apps for this test file; each bridge stops after its test. */
export function useChatApps(browser: () => Browser) {
  let bridge: Bridge | null = null;
  afterEach(async () => {
    await bridge?.stop();
    bridge = null;
  });
  return async (o: BridgeOptions = {}, storage: Record<string, string> = {}): Promise<ChatApp> => {
    bridge = await startBridge({ fakeModel: true, credentials: {}, ...o });
    await bridge.invoke("set_window_mode", { mode: "windowed", anchorTray: false });
    const app = await openApp(browser(), bridge, { storage: { tavrin_sidebar_collapsed: "false", ...storage } });
    return { app, page: app.page, model: bridge.modelBase!, b: bridge };
  };
}

export async function send(page: Page, text: string): Promise<void> {
  const input = page.locator("#tavrin-composer-input");
  await input.fill(text);
  await input.press("Enter");
}

/** Waits for the run to end (the thinking message is gone). */
export const idle = (page: Page) => page.locator(".msg.thinking").waitFor({ state: "detached" });

export const shell = (command: string) => ({ name: "shell_run", arguments: { command } });
