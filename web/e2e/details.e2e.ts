// Smaller promises of the frame: selectable text, the studio link, the mode bar, events
// the page must ignore, the skip link.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { openApp, startBridge, useBrowser, type Bridge } from "./fixture";

const browser = useBrowser();
let bridge: Bridge;
beforeAll(async () => {
  const now = Math.floor(Date.now() / 1000);
  bridge = await startBridge({
    chats: {
      activeId: "chat-1",
      sessions: [
        {
          id: "chat-1",
          title: "Listing",
          updated_at: now,
          messages: [
            { role: "assistant", text: "welcome" },
            { role: "user", text: "list files" },
            {
              role: "assistant",
              text: "Command failed.",
              command_executed: "ls /nope",
              command_result: { success: false, stdout: "", stderr: "ls: cannot access '/nope'", status_code: 2, state: "failed" },
            },
          ],
        },
      ],
    },
  });
});
afterAll(() => bridge?.stop());

describe("frame details", () => {
  it("keeps message text and command output selectable, the chrome not", async () => {
    await bridge.invoke("set_window_mode", { mode: "floating", anchorTray: false });
    const app = await openApp(browser(), bridge);
    const { page } = app;
    await page.locator(".shell-command-output").waitFor();
    const userSelect = (sel: string) =>
      page.locator(sel).first().evaluate((el) => getComputedStyle(el).userSelect || getComputedStyle(el).webkitUserSelect);
    for (const sel of [".msg-text", ".shell-command-output", ".shell-command-text", "#tavrin-composer-input"]) {
      expect(await userSelect(sel), sel).toBe("text");
    }
    for (const sel of [".app-titlebar", ".chat-history-item", ".msg-header", ".mode-chip"]) {
      expect(await userSelect(sel), sel).toBe("none");
    }
    // A drag across the output selects its text.
    const out = page.locator(".shell-command-output");
    const box = (await out.boundingBox())!;
    await page.mouse.move(box.x + 4, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width - 4, box.y + box.height / 2);
    await page.mouse.up();
    expect(await page.evaluate(() => String(window.getSelection()))).toContain("cannot access");
    await app.close();
    await bridge.invoke("set_window_mode", { mode: "panel", anchorTray: false });
  });

  it("the studio link hands the studio's https address to the opener", async () => {
    const app = await openApp(browser(), bridge);
    const opened = app.page.waitForRequest((r) => r.url().includes("shell%3Aopener.open_url"));
    await app.page.locator(".side-rail-brand .studio-link").click();
    const request = await opened;
    expect(request.postDataJSON()).toEqual({ url: "https://tavrinstudio.com/" });
    expect(await app.page.locator(".side-rail-brand .studio-link").getAttribute("aria-label")).toBe(
      "Tavrin Studio — tavrinstudio.com",
    );
    expect(app.errors).toEqual([]);
    await app.close();
  });

  it("the compact mode bar names label and tooltip; unknown mode events are ignored", async () => {
    const app = await openApp(browser(), bridge);
    const { page } = app;
    const chip = (name: string) => page.locator(`.window-mode-bar .mode-chip[aria-label="${name}"]`);
    expect(await chip("Pop out").getAttribute("title")).toBe("Pop out — Movable floating window");
    expect(await chip("Panel").getAttribute("title")).toBe("Panel — Drop down near system tray");
    expect(await page.locator(".app-container").getAttribute("class")).toContain("mode-panel");
    await bridge.emit("window-mode-changed", "Floating");
    await bridge.emit("window-mode-changed", 42);
    await page.waitForTimeout(300); // what is checked: the unknown modes change nothing
    expect(await page.locator(".app-container").getAttribute("class")).toContain("mode-panel");
    await bridge.emit("window-mode-changed", "windowed");
    await expect.poll(() => page.locator(".app-container").getAttribute("class")).toContain("native-menu-chrome");
    // In the windowed and fullscreen modes a skip link leads to the content pane.
    await page.keyboard.press("Tab");
    const skip = page.getByRole("link", { name: "Skip to main content" });
    expect(await skip.evaluate((el) => el === document.activeElement)).toBe(true);
    await page.keyboard.press("Enter");
    expect(await page.evaluate(() => document.activeElement?.id)).toBe("tavrin-main-content");
    await bridge.invoke("set_window_mode", { mode: "panel", anchorTray: false });
    await expect.poll(() => page.getByRole("link", { name: "Skip to main content" }).count()).toBe(0);
    await app.close();
  });

  it("Full while fullscreen goes back to the floating window", async () => {
    const app = await openApp(browser(), bridge);
    const { page } = app;
    const full = page.locator('.window-mode-bar .mode-chip[aria-label="Full"]');
    await full.click();
    await expect.poll(() => bridge.invoke("get_window_mode")).toBe("fullscreen");
    await full.click();
    await expect.poll(() => bridge.invoke("get_window_mode")).toBe("floating");
    await bridge.invoke("set_window_mode", { mode: "panel", anchorTray: false });
    await app.close();
  });
});
