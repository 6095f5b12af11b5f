// The panes over the chat (settings, knowledge) and the keyboard: while one is open it holds
// the focus, Tab wraps inside it, the chat behind is inert, and nothing typed reaches the
// composer or the model; on closing, the focus is back where it was.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { idle, send, useChatApps } from "./chat";
import { cloudReply, reply, requests } from "./fakeModel";
import { shot, useBrowser, type Bridge } from "./fixture";
import { LONG } from "./helpers";

const browser = useBrowser();
const cloudApp = useChatApps(browser);

const inPane = (page: Page, pane: string) =>
  page.evaluate((sel) => Boolean(document.activeElement?.closest(sel)), pane);

// `ready`: what shows once the pane has loaded all its controls.
const panes: { name: string; pane: string; heading: string; ready: string; open: (page: Page, b: Bridge) => Promise<unknown> }[] = [
  {
    name: "settings (Ctrl+,)",
    pane: ".settings-pane",
    heading: "Settings",
    ready: ".agent-workspace-row, #settings-endpoint, .api-key-badge",
    open: (page) => page.keyboard.press("Control+,"),
  },
  {
    name: "knowledge (menu)",
    pane: ".knowledge-pane",
    heading: "Knowledge & skills",
    ready: ".knowledge-path",
    open: (_page, b) => b.emit("menu-open-knowledge"),
  },
];

describe("a pane over the chat", () => {
  it.each(panes)("$name takes the focus, keeps Tab inside, lets nothing reach the chat, and gives the focus back", async (t) => {
    const { app, page, model, b } = await cloudApp();
    const composer = page.locator("#tavrin-composer-input");
    await composer.fill("draft ");
    await composer.focus();
    await t.open(page, b);
    const pane = page.locator(t.pane);
    await pane.waitFor();
    await expect.poll(() => page.evaluate(() => document.activeElement?.textContent?.trim()), LONG).toBe(t.heading);
    // The chat and the chats pane lie behind the pane: both inert.
    expect(await page.locator("#tavrin-main-content").evaluate((el) => (el as HTMLElement).inert)).toBe(true);
    expect(await page.locator("aside.side-rail").evaluate((el) => (el as HTMLElement).inert)).toBe(true);

    await page.keyboard.type("ls");
    await page.keyboard.press("Enter");
    await page.keyboard.type("please write me a poem");
    await page.keyboard.press("Enter");
    expect(await pane.count()).toBe(1);
    await shot(page, `pane-focus-${t.pane.slice(1)}`);

    for (const sel of t.ready.split(", ")) await pane.locator(sel).first().waitFor();
    // Tab once round the pane and a step further, Shift+Tab back: the focus never leaves it.
    const count = await pane.evaluate(
      (el) => [...el.querySelectorAll<HTMLElement>("button, [href], input, select, textarea")].filter((e) => !e.hasAttribute("disabled") && e.offsetParent !== null).length,
    );
    for (let i = 0; i <= count; i++) {
      await page.keyboard.press("Tab");
      expect(await inPane(page, t.pane)).toBe(true);
    }
    for (let i = 0; i < 3; i++) {
      await page.keyboard.press("Shift+Tab");
      expect(await inPane(page, t.pane)).toBe(true);
    }

    await page.keyboard.press("Escape");
    await pane.waitFor({ state: "detached" });
    await expect.poll(() => page.evaluate(() => document.activeElement?.id), LONG).toBe("tavrin-composer-input");
    expect(await composer.inputValue()).toBe("draft ");
    expect(await page.locator("#tavrin-main-content").evaluate((el) => (el as HTMLElement).inert)).toBe(false);
    expect(await page.locator("aside.side-rail").evaluate((el) => (el as HTMLElement).inert)).toBe(false);

    // The first request the model sees is the one sent after the pane closed.
    await reply(model, "openai", cloudReply("A reply."));
    await send(page, "tell me something short please");
    await page.locator(".msg.assistant", { hasText: "A reply." }).waitFor();
    await idle(page);
    const seen = await requests(model);
    expect(seen.length).toBe(1);
    expect(JSON.stringify(seen[0].json.messages)).not.toContain("poem");
    expect(await page.locator(".msg.user").allTextContents()).toEqual([expect.stringContaining("tell me something short please")]);
    expect(app.errors).toEqual([]);
  }, 360_000);
});
