// The look in both themes in a wide window: the chat column keeps the composer's width,
// letters beyond ASCII stay in the embedded face, cards are opaque, check boxes take the
// theme's colours, and a dialog opened from the keyboard shows its focus ring.
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { openSettings } from "./helpers";
import { openApp, shot, startBridge, useBrowser, type Bridge, type SeedChat } from "./fixture";

const browser = useBrowser();
let bridge: Bridge;
const WORDS = "Café naïve Straße — Łódź, Ærøskøbing, Việt";
const LONG = "Please look through the release notes and tell me which of the changes touch the settings file. ".repeat(4);
const CHAT: SeedChat = {
  id: "chat-wide",
  title: WORDS,
  updated_at: Math.floor(Date.now() / 1000) - 60,
  messages: [
    { role: "assistant", text: "welcome" },
    { role: "user", text: LONG },
    { role: "assistant", text: `${WORDS}. ${LONG}` },
    {
      role: "assistant",
      text: "Command finished.",
      command_executed: "ls -la ~/Documents/projects/release-notes",
      command_result: { success: true, stdout: "total 8\ndrwxr-xr-x 2 me me 4096 notes", stderr: "", status_code: 0, cwd: "/home/me", state: "completed", duration_ms: 20 },
    },
  ],
};

beforeAll(async () => {
  bridge = await startBridge({ chats: { sessions: [CHAT], activeId: CHAT.id } });
  // A standard window shows the chats pane open.
  await bridge.invoke("set_window_mode", { mode: "windowed", anchorTray: false });
});
afterAll(() => bridge?.stop());

const MEASURE = 720;

/** The font families Chromium drew a node's text with. */
async function fontsOf(page: Page, selector: string): Promise<string[]> {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("DOM.enable");
  await cdp.send("CSS.enable");
  const { root } = await cdp.send("DOM.getDocument", { depth: -1 });
  const { nodeIds } = await cdp.send("DOM.querySelectorAll", { nodeId: root.nodeId, selector });
  const families = new Set<string>();
  for (const nodeId of nodeIds) {
    const { fonts } = await cdp.send("CSS.getPlatformFontsForNode", { nodeId });
    for (const f of fonts) families.add(f.familyName);
  }
  await cdp.detach();
  return [...families];
}

describe.each(["light", "dark"] as const)("the %s theme at 1600 px", (theme) => {
  const open = () => openApp(browser(), bridge, { viewport: { width: 1600, height: 900 }, storage: { zolv_theme: theme }, reducedMotion: "reduce" });

  it("keeps messages and command blocks within the composer's width, in the embedded face", async () => {
    const app = await open();
    const { page } = app;
    await page.locator(".shell-command-block").waitFor();
    // The composer and the messages from one layout: measured one after another, a busy
    // machine could lay the page out again between them (the chats pane filling in).
    const outside = () =>
      page.evaluate(
        ({ measure, sels }) => {
          const rect = (sel: string) => document.querySelector(sel)!.getBoundingClientRect();
          const composer = rect(".corvel-composer");
          const wrong = composer.width > measure ? [`the composer is ${composer.width} px wide`] : [];
          for (const sel of sels) {
            const b = rect(sel);
            if (b.width > measure || b.x < composer.x - 1 || b.right > composer.right + 1)
              wrong.push(`${sel} spans ${b.x}-${b.right}, the composer ${composer.x}-${composer.right}`);
          }
          return wrong;
        },
        { measure: MEASURE, sels: [".msg.user", ".msg.assistant", ".shell-command-block"] },
      );
    await expect.poll(outside, { timeout: 30000 }).toEqual([]);
    expect(await page.locator(".shell-command-duration").textContent()).toBe("<0.1s");
    // The chat's title runs up to its time before it is cut. The row's parts from one
    // layout, polled: the pane opens once the window mode has come in, and a busy machine
    // can lay it out again between two separate measurements.
    const row = () =>
      page.evaluate(() => {
        const rect = (sel: string) => document.querySelector(sel)?.getBoundingClientRect();
        const [item, title, time, del] = [".chat-history-item", ".chat-history-title", ".chat-history-time", ".chat-history-delete"].map(rect);
        if (!item || !title || !time || !del) return ["the chat's row is not drawn"];
        const wrong: string[] = [];
        if (title.right < time.x - 10) wrong.push(`the title ends at ${title.right}, the time starts at ${time.x}`);
        if (time.right < item.right - 12) wrong.push(`the time ends at ${time.right}, the row at ${item.right}`);
        if (del.right > item.right) wrong.push(`the delete button ends at ${del.right}, the row at ${item.right}`);
        if (del.x < time.x - 8) wrong.push(`the delete button starts at ${del.x}, the time at ${time.x}`);
        return wrong;
      });
    await expect.poll(row, { timeout: 30000 }).toEqual([]);
    await page.evaluate(() => document.fonts.ready);
    expect(await fontsOf(page, ".msg-text")).toEqual([expect.stringMatching(/^Google Sans Flex/)]);
    await shot(page, `look-chat-${theme}`);
    // Hovering the chat shows its delete button where the time was.
    await page.locator(".chat-history-row").hover();
    await page.locator(".chat-history-time").waitFor({ state: "hidden" });
    await expect.poll(row, { timeout: 30000 }).toEqual([]);
    await shot(page, `look-chat-row-hover-${theme}`);
    await app.close();
  });

  it("draws check boxes in the theme's colours and opens an opaque About box with its ring from the keyboard", async () => {
    const app = await open();
    const { page } = app;
    await openSettings(page);
    const box = page.locator('.settings-section input[type="checkbox"]').first();
    const { fill, elevated } = await box.evaluate((el) => {
      const probe = document.createElement("div");
      probe.style.background = "var(--bg-elevated)";
      document.body.append(probe);
      const elevated = getComputedStyle(probe).backgroundColor;
      probe.remove();
      return { fill: getComputedStyle(el).backgroundColor, elevated };
    });
    expect(fill).toBe(elevated);
    await page.locator('.settings-section input[type="radio"]').first().scrollIntoViewIfNeeded();
    await shot(page, `look-settings-${theme}`);

    const about = page.getByRole("button", { name: "About Tavrin" });
    await about.focus();
    await page.keyboard.press("Enter");
    const card = page.locator(".about-card");
    await card.waitFor();
    // The focus trap gives the focus to the card's first button, the studio link.
    const look = () =>
      card.evaluate((el) => {
        const focused = document.activeElement as HTMLElement;
        return {
          focused: el.contains(focused) && focused.tagName === "BUTTON",
          outline: getComputedStyle(focused).outlineStyle,
          card: getComputedStyle(el).backgroundColor,
        };
      });
    // The trap moves the focus once the card is drawn: wait for it.
    await expect.poll(async () => (await look()).focused).toBe(true);
    const fromKeys = await look();
    expect(fromKeys.outline).toBe("solid");
    expect(fromKeys.card).toMatch(/^rgb\(/); // no alpha: nothing shows through
    await shot(page, `look-about-${theme}`);
    await card.getByRole("button", { name: "OK" }).click();
    await card.waitFor({ state: "detached" });

    await about.click();
    await card.waitFor();
    await expect.poll(async () => (await look()).focused).toBe(true);
    const fromPointer = await look();
    expect(fromPointer.outline).toBe("none");
    await app.close();
  });
});
