// The cloud agent loop in a real browser against the bridge and the recording fake model
// server: tool calls, the review dialogs, the step limit, failures.
import { existsSync, mkdirSync } from "node:fs";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { cloudReply, reply, requests } from "./fakeModel";
import { openApp, shot, startBridge, useBrowser, type Bridge } from "./fixture";

const browser = useBrowser();
let bridge: Bridge | null = null;
afterEach(async () => {
  await bridge?.stop();
  bridge = null;
});

async function cloudApp(storage: Record<string, string> = {}) {
  bridge = await startBridge({ fakeModel: true, credentials: {} });
  await bridge.invoke("set_window_mode", { mode: "windowed", anchorTray: false });
  const app = await openApp(browser(), bridge, { storage: { tavrin_sidebar_collapsed: "false", ...storage } });
  return { app, page: app.page, model: bridge.modelBase!, b: bridge };
}

async function send(page: import("playwright-core").Page, text: string) {
  const input = page.locator("#tavrin-composer-input");
  await input.fill(text);
  await input.press("Enter");
}

describe("cloud agent loop", () => {
  it("a risky shell_run opens the review with Deny focused; Escape blocks it, Approve runs it", async () => {
    const { app, page, model, b } = await cloudApp();
    mkdirSync(join(b.home, "scratch"));
    const rm = { name: "shell_run", arguments: { command: "rm -rf ./scratch" } };
    await reply(model, "openai", cloudReply(null, [rm]));
    await reply(model, "openai", cloudReply("I did not delete it."));
    await send(page, "please delete the scratch folder");
    const dialog = page.locator(".danger-modal");
    await dialog.waitFor();
    expect(await dialog.locator("h2").textContent()).toContain("Review command");
    expect(await dialog.locator(".cmd-preview").textContent()).toBe("rm -rf ./scratch");
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe("Deny");
    await shot(page, "agent-review");
    await page.keyboard.press("Escape");
    await page.locator(".msg.assistant", { hasText: "I did not delete it." }).waitFor();
    expect(existsSync(join(b.home, "scratch"))).toBe(true);
    const seen = await requests(model);
    const tool = seen[1].json.messages!.find((m) => m.role === "tool");
    expect(tool?.content).toBe('{"error":"Command blocked by user"}');

    await reply(model, "openai", cloudReply(null, [{ name: "shell_run", arguments: { command: "for i in 1 2 3; do echo step-$i; sleep 0.4; done; rm -rf ./scratch" } }]));
    await reply(model, "openai", cloudReply("Deleted."));
    await send(page, "now do it for real");
    await dialog.waitFor();
    await dialog.getByRole("button", { name: "Approve" }).click();
    await page.locator(".msg.thinking .xterm-rows", { hasText: "step-2" }).waitFor();
    await shot(page, "agent-running");
    await page.locator(".msg.assistant", { hasText: "Deleted." }).waitFor();
    const block = page.locator(".shell-command-block").last();
    expect(await block.locator(".shell-command-state").textContent()).toBe("Completed");
    expect(await block.locator(".shell-command-exit").textContent()).toBe("exit 0");
    expect(existsSync(join(b.home, "scratch"))).toBe(false);
    await shot(page, "agent-done");
    expect(app.errors).toEqual([]);
    await app.close();
  });
});
