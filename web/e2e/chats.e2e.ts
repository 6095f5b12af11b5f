// Chat sessions in a real browser against the bridge's chat store.
import { afterEach, describe, expect, it } from "vitest";
import { openApp, startBridge, useBrowser, type Bridge, type SeedChat } from "./fixture";

const browser = useBrowser();
let bridge: Bridge | null = null;
afterEach(async () => {
  await bridge?.stop();
  bridge = null;
});

const now = Math.floor(Date.now() / 1000);
const OLDER: SeedChat = {
  id: "chat-older",
  title: "Disk space",
  updated_at: now - 3 * 86400,
  messages: [
    { role: "assistant", text: "welcome" },
    { role: "user", text: "how full is my disk?" },
    {
      role: "assistant",
      text: "Command finished.",
      command_executed: "df -h /",
      command_result: { success: true, stdout: "Filesystem Size Used\n/dev/vda 252G 18G", stderr: "", status_code: 0, cwd: "/home/me", state: "completed", duration_ms: 1234 },
    },
  ],
};
const NEWER: SeedChat = {
  id: "chat-newer",
  title: "Greetings",
  updated_at: now - 60,
  messages: [
    { role: "assistant", text: "welcome" },
    { role: "user", text: "hello there" },
    { role: "assistant", text: "Hi! How can I help?" },
  ],
};

type Store = { active_id: string | null; sessions: { id: string; updated_at: number }[] };

/** From before the page's first script: the text of every message and welcome heading the
 *  page ever puts on screen, in order (window.__shown). */
function recordShown() {
  const w = window as unknown as { __shown: string[] };
  w.__shown = [];
  const seen = (el: Element) => {
    for (const m of [el, ...Array.from(el.querySelectorAll(".msg, .chat-welcome"))])
      if (m.matches(".msg, .chat-welcome")) w.__shown.push(m.textContent ?? "");
  };
  new MutationObserver((changes) => {
    for (const c of changes) c.addedNodes.forEach((n) => n instanceof Element && seen(n));
  }).observe(document, { childList: true, subtree: true });
}

describe("chat sessions", () => {
  it("lists two seeded chats newest first; the older one shows its messages and its command block", async () => {
    bridge = await startBridge({ chats: { sessions: [OLDER, NEWER], activeId: "chat-newer" } });
    const app = await openApp(browser(), bridge, { storage: { tavrin_sidebar_collapsed: "false" } });
    const { page } = app;
    await bridge.invoke("set_window_mode", { mode: "windowed", anchorTray: false });
    const items = page.locator(".chat-history-item");
    await expect.poll(() => items.count()).toBe(2);
    expect(await page.locator(".chat-history-title").allTextContents()).toEqual(["Greetings", "Disk space"]);
    expect(await items.first().getAttribute("class")).toContain("active");
    expect(await page.locator(".msg.user").last().textContent()).toContain("hello there");
    await items.nth(1).click();
    const block = page.locator(".shell-command-block");
    await block.waitFor();
    expect(await block.locator(".shell-command-text").textContent()).toBe("df -h /");
    expect(await block.locator(".shell-command-state").textContent()).toBe("Completed");
    expect(await block.locator(".shell-command-exit").textContent()).toBe("exit 0");
    expect(await block.locator(".shell-command-duration").textContent()).toBe("1.2s");
    expect(await page.locator(".msg.user").last().textContent()).toContain("how full is my disk?");
    expect(app.errors).toEqual([]);
    await app.close();
  });

  it.each([
    { start: "a saved chat", chats: { sessions: [OLDER, NEWER], activeId: "chat-newer" }, first: /^Tavrin.*welcome$/, then: "hello there" },
    { start: "a new store", chats: undefined, first: /^Welcome!$/, then: null },
  ])("a start with $start shows it from the first render, the welcome only when there is nothing to show", async ({ chats, first, then }) => {
    bridge = await startBridge(chats ? { chats } : {});
    const app = await openApp(browser(), bridge, { initScript: recordShown });
    const { page } = app;
    if (then) await page.locator(".msg.user", { hasText: then }).waitFor();
    else await page.locator(".chat-empty-state").waitFor();
    const shown = await page.evaluate(() => (window as unknown as { __shown: string[] }).__shown);
    expect(shown[0]).toMatch(first);
    if (then) expect(shown.filter((t) => t.includes("Welcome!") || t.includes("I'm Tavrin"))).toEqual([]);
    expect(app.errors).toEqual([]);
    await app.close();
  });

  it("looking at a chat leaves its time alone: after selecting it and waiting 1 s it is unchanged", async () => {
    bridge = await startBridge({ chats: { sessions: [OLDER, NEWER], activeId: "chat-newer" } });
    const app = await openApp(browser(), bridge);
    const { page } = app;
    await bridge.invoke("set_window_mode", { mode: "floating", anchorTray: false });
    await page.locator(".chat-history-item").nth(1).click();
    await page.locator(".shell-command-block").waitFor();
    await expect.poll(async () => (await bridge!.invoke<Store>("get_chat_store")).active_id).toBe("chat-older");
    // What is checked: a second of looking at the chat stores no new time for it.
    await page.waitForTimeout(1000);
    const store = await bridge.invoke<Store>("get_chat_store");
    expect(store.active_id).toBe("chat-older");
    expect(Object.fromEntries(store.sessions.map((s) => [s.id, s.updated_at]))).toEqual({
      "chat-older": OLDER.updated_at,
      "chat-newer": NEWER.updated_at,
    });
    expect(await page.locator(".chat-history-title").allTextContents()).toEqual(["Greetings", "Disk space"]);
    await app.close();
  });

  it("New chat shows the back end's welcome; deleting the active chat shows the one the back end made active", async () => {
    bridge = await startBridge({ chats: { sessions: [OLDER, NEWER], activeId: "chat-newer" } });
    const app = await openApp(browser(), bridge);
    const { page } = app;
    await bridge.invoke("set_window_mode", { mode: "floating", anchorTray: false });
    await page.locator(".chat-history-item").nth(1).waitFor();
    await page.locator(".side-rail-header").getByRole("button", { name: "New chat" }).click();
    await expect.poll(() => page.locator(".chat-history-item").count()).toBe(3);
    const store = await bridge.invoke<Store>("get_chat_store");
    const created = store.active_id!;
    expect(created).toMatch(/^chat-\d+$/);
    // The welcome state hides the first message; the store holds the back end's welcome.
    const session = await bridge.invoke<{ messages: { text: string }[] }>("load_chat_session", { id: created });
    expect(session.messages[0].text).toMatch(/^Hey — I'm Tavrin 🦙/);
    await page.locator(".chat-empty-state").waitFor();
    await page.getByRole("button", { name: "Delete New chat" }).click();
    await expect.poll(() => page.locator(".chat-history-item").count()).toBe(2);
    const after = await bridge.invoke<Store>("get_chat_store");
    const shown = await page.locator(".chat-history-item.active .chat-history-title").textContent();
    expect(shown).toBe(after.active_id === "chat-newer" ? "Greetings" : "Disk space");
    await app.close();
  });
  it("with 5,000 chats the pane draws a few rows in order, scrolls honestly to the last chat, and opens it", async () => {
    const count = 5000;
    const sessions: SeedChat[] = Array.from({ length: count }, (_, i) => ({
      id: `chat-${i}`,
      title: `Chat ${i}`,
      updated_at: now - i * 60,
      messages: [{ role: "assistant", text: "welcome" }, { role: "user", text: `question number ${i}` }],
    }));
    // Stored oldest first, so the list's order (newest first) is not the file's.
    bridge = await startBridge({ chats: { sessions: [...sessions].reverse(), activeId: "chat-0" } });
    const app = await openApp(browser(), bridge, { storage: { tavrin_sidebar_collapsed: "false" } });
    const { page } = app;
    await bridge.invoke("set_window_mode", { mode: "windowed", anchorTray: false });
    const titles = page.locator(".chat-history-title");
    await expect.poll(() => titles.count(), { timeout: 60000 }).toBeGreaterThan(5);
    const first = await titles.allTextContents();
    expect(first).toEqual(sessions.slice(0, first.length).map((s) => s.title));
    expect(first.length).toBeLessThan(100);
    expect(await page.locator(".chat-history-item.active .chat-history-title").textContent()).toBe("Chat 0");
    const scroller = page.locator(".chat-history-scroll");
    await scroller.evaluate((el) => el.scrollTo({ top: el.scrollHeight }));
    await expect.poll(async () => (await titles.allTextContents()).at(-1)).toBe(`Chat ${count - 1}`);
    const last = await titles.allTextContents();
    expect(last).toEqual(sessions.slice(count - last.length).map((s) => s.title));
    expect(await page.locator(".chat-history-row").count()).toBeLessThan(100);
    // The last row sits at the bottom of the scrolled pane, not past it.
    const fits = await scroller.evaluate((el) => {
      const rows = el.querySelectorAll(".chat-history-row");
      const box = el.getBoundingClientRect();
      const row = rows[rows.length - 1].getBoundingClientRect();
      return row.bottom <= box.bottom + 1 && row.bottom >= box.bottom - 60;
    });
    expect(fits).toBe(true);
    await page.locator(".chat-history-item").last().click();
    await expect.poll(() => page.locator(".msg.user").last().textContent()).toContain(`question number ${count - 1}`);
    await expect.poll(() => page.locator(".chat-history-item.active .chat-history-title").textContent()).toBe(`Chat ${count - 1}`);
    expect(app.errors).toEqual([]);
    await app.close();
  });

  it("a 1,000-message chat opens at its end with a few messages in the page, spans the whole chat, and brings a far message in for the find", async () => {
    const messages = [
      { role: "assistant", text: "welcome" },
      ...Array.from({ length: 999 }, (_, i) => ({ role: i % 2 ? "assistant" : "user", text: `Line ${i + 1}: marker-${i + 1} ${"words to wrap ".repeat(i % 7)}` })),
    ];
    bridge = await startBridge({ chats: { sessions: [{ id: "chat-long", title: "Long", updated_at: now, messages }], activeId: "chat-long" } });
    const app = await openApp(browser(), bridge, { storage: { tavrin_sidebar_collapsed: "false" } });
    const { page } = app;
    await bridge.invoke("set_window_mode", { mode: "windowed", anchorTray: false });
    const list = page.locator(".chat-scroll");
    await page.locator(".msg", { hasText: "marker-999 " }).waitFor();
    expect(await page.locator(".msg").count()).toBeLessThan(100);
    // At its end, and the scrollbar spans the whole chat (the far boxes stand in for it).
    await expect.poll(() => list.evaluate((el) => el.scrollHeight - el.scrollTop - el.clientHeight)).toBeLessThan(2);
    expect(await list.evaluate((el) => el.scrollHeight)).toBeGreaterThan(30000);
    // Every message's text is in the page once: drawn, or kept hidden until found.
    const texts = () => list.evaluate((el) => Array.from(el.querySelectorAll(".msg[data-index], .msg-far-text")).map((m) => (m as HTMLElement).dataset.index));
    await expect.poll(async () => (await texts()).length).toBe(1000);
    expect(new Set(await texts()).size).toBe(1000);
    // What Chromium's find does before it shows a match in hidden-until-found text.
    await list.evaluate((el) => {
      const far = el.querySelector<HTMLElement>('.msg-far-text[data-index="10"]')!;
      far.dispatchEvent(new Event("beforematch", { bubbles: true }));
    });
    const hit = page.locator('.msg[data-index="10"]');
    await hit.waitFor();
    expect(await hit.textContent()).toContain("marker-10 ");
    await expect.poll(() => hit.evaluate((m) => {
      const box = m.closest(".chat-scroll")!.getBoundingClientRect();
      const r = m.getBoundingClientRect();
      return r.top >= box.top && r.bottom <= box.bottom;
    })).toBe(true);
    // It stays there: the list does not go back to its end.
    await page.waitForTimeout(1000);
    expect(await hit.isVisible()).toBe(true);
    expect(await list.evaluate((el) => el.scrollHeight - el.scrollTop - el.clientHeight)).toBeGreaterThan(1000);
    expect(app.errors).toEqual([]);
    await app.close();
  });
});
