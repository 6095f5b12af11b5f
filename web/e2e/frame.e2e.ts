// The frame in a real browser against the bridge: theme, panes, dialogs, shortcuts.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { version } from "../package.json";
import { openApp, shot, startBridge, useBrowser, type Bridge } from "./fixture";
import { LONG } from "./helpers";

const browser = useBrowser();
let bridge: Bridge;
beforeAll(async () => {
  bridge = await startBridge();
});
afterAll(() => bridge?.stop());

async function setMode(mode: string) {
  await bridge.invoke("set_window_mode", { mode, anchorTray: false });
}

describe("theme", () => {
  it("paints the stored theme before the page's script runs", async () => {
    const context = await browser().newContext({ colorScheme: "light" });
    await context.addInitScript(() => localStorage.setItem("zolv_theme", "dark"));
    const page = await context.newPage();
    // Without the page's script, the head's inline script alone must set the theme.
    await page.route("**/assets/*.js", (route) => route.abort());
    await page.goto(bridge.url);
    expect(await page.evaluate(() => document.documentElement.getAttribute("data-theme"))).toBe("dark");
    expect(await page.locator(".app-container").count()).toBe(0);
    await context.close();
  });

  it("cycles light → dark → system with the theme button and keeps the choice over a reload", async () => {
    const app = await openApp(browser(), bridge, { storage: { zolv_theme: "light" }, colorScheme: "dark" });
    const { page } = app;
    const button = page.getByRole("button", { name: "Toggle theme" });
    const theme = () => page.locator(".app-container").getAttribute("data-theme");
    expect(await button.getAttribute("title")).toBe("Theme: light");
    expect(await theme()).toBe("light");
    await button.click();
    expect(await button.getAttribute("title")).toBe("Theme: dark");
    await expect.poll(theme).toBe("dark");
    await button.click();
    expect(await button.getAttribute("title")).toBe("Theme: system");
    await expect.poll(theme).toBe("dark"); // the system prefers dark
    await page.emulateMedia({ colorScheme: "light" });
    await expect.poll(theme).toBe("light");
    await page.reload();
    await page.locator(".app-titlebar").waitFor();
    expect(await page.evaluate(() => localStorage.getItem("zolv_theme"))).toBe("system");
    expect(await page.getByRole("button", { name: "Toggle theme" }).getAttribute("title")).toBe("Theme: system");
    expect(app.errors).toEqual([]);
    await app.close();
  });

  it("the menu's cycle-theme event cycles it too", async () => {
    const app = await openApp(browser(), bridge, { storage: { zolv_theme: "dark" } });
    await bridge.emit("menu-cycle-theme");
    await expect.poll(() => app.page.evaluate(() => localStorage.getItem("zolv_theme"))).toBe("system");
    await app.close();
  });
});

describe("chats pane", () => {
  it("is 52 px in panel mode whatever is stored; Expand there pops the window out with the stored width", async () => {
    await setMode("panel");
    const app = await openApp(browser(), bridge, { storage: { tavrin_sidebar_width: "300", tavrin_sidebar_collapsed: "true" } });
    const rail = app.page.locator("aside.side-rail");
    await expect.poll(() => rail.evaluate((el) => el.getBoundingClientRect().width)).toBe(52);
    expect(await rail.getAttribute("class")).toContain("collapsed");
    // Expand in panel mode switches to the floating window with the pane expanded, in one click.
    await app.page.getByRole("button", { name: "Expand chats pane" }).click();
    await expect.poll(() => rail.evaluate((el) => el.getBoundingClientRect().width), LONG).toBe(300);
    expect(await app.page.locator(".window-mode-bar .mode-chip.active").getAttribute("aria-label")).toBe("Pop out");
    expect(await bridge.invoke("get_window_mode")).toBe("floating");
    expect(await app.page.evaluate(() => localStorage.getItem("tavrin_sidebar_collapsed"))).toBe("false");
    await app.close();
    await setMode("panel");
  });

  it("moves to the other side only when its header is dragged 100 px or more", async () => {
    await setMode("floating");
    const app = await openApp(browser(), bridge);
    const { page } = app;
    const header = page.locator(".side-rail-header");
    const drag = async (dx: number) => {
      const box = (await header.boundingBox())!;
      const x = box.x + 20;
      const y = box.y + box.height / 2;
      await page.mouse.move(x, y);
      await page.mouse.down();
      await page.mouse.move(x + dx / 2, y);
      await page.mouse.move(x + dx, y);
      await page.mouse.up();
    };
    await drag(99);
    expect(await page.locator("aside.side-rail").getAttribute("data-side")).toBe("left");
    await drag(100);
    expect(await page.locator("aside.side-rail").getAttribute("data-side")).toBe("right");
    expect(await page.locator(".main-layout").getAttribute("class")).toContain("rail-right");
    expect(await page.evaluate(() => localStorage.getItem("tavrin_sidebar_side"))).toBe("right");
    const railBox = (await page.locator("aside.side-rail").boundingBox())!;
    expect(railBox.x + railBox.width).toBeGreaterThan(990);
    await app.close();
    await setMode("panel");
  });
});

describe("About box and shortcuts", () => {
  it("opens on the menu event with the version, keeps Tab inside, and closes on Escape", async () => {
    const app = await openApp(browser(), bridge);
    const { page } = app;
    await bridge.emit("menu-show-about");
    const dialog = page.getByRole("dialog", { name: "Tavrin" });
    await dialog.waitFor();
    expect(await dialog.locator(".about-version").textContent()).toBe(`Version ${version}`);
    await shot(page, "about");
    const inside = () => page.evaluate(() => Boolean(document.activeElement?.closest(".about-card")));
    expect(await inside()).toBe(true);
    for (const key of ["Tab", "Tab", "Tab", "Shift+Tab", "Shift+Tab", "Shift+Tab"]) {
      await page.keyboard.press(key);
      expect(await inside()).toBe(true);
    }
    // A click on the card's text does not close it; one on the dimmed area does.
    await dialog.locator(".about-version").click();
    expect(await dialog.isVisible()).toBe(true);
    await page.keyboard.press("Escape");
    expect(await page.locator(".about-card").count()).toBe(0);
    await bridge.emit("menu-show-about");
    await dialog.waitFor();
    await page.mouse.click(5, 700);
    expect(await page.locator(".about-card").count()).toBe(0);
    await app.close();
  });

  it("Escape with About open over settings closes About only", async () => {
    const app = await openApp(browser(), bridge);
    const { page } = app;
    await page.getByRole("button", { name: "Settings", exact: true }).click();
    await page.locator(".settings-pane").waitFor();
    await bridge.emit("menu-show-about");
    await page.locator(".about-card").waitFor();
    await page.keyboard.press("Escape");
    expect(await page.locator(".about-card").count()).toBe(0);
    expect(await page.locator(".settings-pane").count()).toBe(1);
    await page.keyboard.press("Escape");
    expect(await page.locator(".settings-pane").count()).toBe(0);
    await app.close();
  });

  it("Ctrl+N while a dialog is open does nothing; without one it starts a chat", async () => {
    await setMode("floating");
    const app = await openApp(browser(), bridge);
    const { page } = app;
    await page.locator(".chat-history-item").first().waitFor();
    const count = () => page.locator(".chat-history-item").count();
    const before = await count();
    await bridge.emit("menu-show-about");
    await page.locator(".about-card").waitFor();
    await page.keyboard.press("Control+n");
    // The menu's New Chat (the desktop's own Ctrl+N accelerator) waits too.
    await bridge.emit("menu-new-chat");
    await page.waitForTimeout(400); // what is checked: neither starts a chat
    expect(await count()).toBe(before);
    await page.keyboard.press("Escape");
    await page.keyboard.press("Control+n");
    await expect.poll(count).toBe(before + 1);
    await app.close();
    await setMode("panel");
  });

  it("Ctrl+K focuses the composer, Ctrl+, opens settings and the menu events open the panes", async () => {
    const app = await openApp(browser(), bridge);
    const { page } = app;
    await page.keyboard.press("Control+k");
    expect(await page.evaluate(() => document.activeElement?.id)).toBe("tavrin-composer-input");
    await page.keyboard.press("Control+k");
    expect(await page.evaluate(() => document.activeElement?.id)).toBe("tavrin-composer-input");
    await page.keyboard.press("Control+,");
    await page.locator(".settings-pane").waitFor();
    await bridge.emit("menu-open-knowledge");
    await page.locator(".knowledge-pane").waitFor();
    expect(await page.locator(".settings-pane").count()).toBe(0);
    await bridge.emit("menu-open-settings");
    await page.locator(".settings-pane").waitFor();
    expect(await page.locator(".knowledge-pane").count()).toBe(0);
    await app.close();
  });
});
