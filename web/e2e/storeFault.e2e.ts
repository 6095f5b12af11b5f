// A chat store that cannot be read, in a real browser against the bridge: the page says so
// and that nothing is saved, sets the damaged file aside on request, and a chat written
// afterwards is there after the bridge restarts.
import { readdirSync, readFileSync, statSync, truncateSync } from "node:fs";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { idle, send } from "./chat";
import { cloudReply, reply } from "./fakeModel";
import { openApp, shot, startBridge, useBrowser, type Bridge } from "./fixture";

const browser = useBrowser();
let bridge: Bridge | null = null;
afterEach(async () => {
  await bridge?.stop();
  bridge = null;
});

const WAIT = { timeout: 60000, interval: 100 };
const now = Math.floor(Date.now() / 1000);
const SEEDED = {
  id: "chat-seeded",
  title: "Older chat",
  updated_at: now - 60,
  messages: [
    { role: "assistant", text: "welcome" },
    { role: "user", text: "an older question" },
  ],
};

async function windowedApp(b: Bridge) {
  await b.invoke("set_window_mode", { mode: "windowed", anchorTray: false });
  return openApp(browser(), b, { storage: { tavrin_sidebar_collapsed: "false" } });
}

describe("a damaged chat store", () => {
  it("is reported with its file; set aside on request, the next chat is saved and found after a restart", async () => {
    bridge = await startBridge({ fakeModel: true, credentials: {}, chats: { sessions: [SEEDED], activeId: SEEDED.id } });
    const chats = join(bridge.dataDir, "chats");
    const file = join(chats, "store.json");
    truncateSync(file, statSync(file).size - 40);
    const cut = readFileSync(file);

    let app = await windowedApp(bridge);
    let { page } = app;
    const banner = page.locator(".store-fault-banner");
    await banner.waitFor();
    expect(await banner.locator(".agent-error-message").textContent()).toBe("Chat store file is corrupted.");
    expect(await banner.textContent()).toContain("chats/store.json");
    const notice = page.locator(".composer-notice");
    expect(await notice.textContent()).toBe("This chat will not be saved: the chat store could not be read.");
    expect(readFileSync(file).equals(cut)).toBe(true);
    await shot(page, "store-fault-banner");

    await banner.getByRole("button", { name: "Keep the damaged file and start a new store" }).click();
    await banner.waitFor({ state: "detached" });
    expect(await notice.count()).toBe(0);
    const kept = readdirSync(chats).filter((n) => n.startsWith("store.json.damaged-"));
    expect(kept).toHaveLength(1);
    expect(readFileSync(join(chats, kept[0])).equals(cut)).toBe(true);

    await reply(bridge.modelBase!, "openai", cloudReply("Noted: the blue kettle."));
    await send(page, "remember the blue kettle");
    await idle(page);
    type Store = { sessions: { title: string }[] };
    await expect.poll(async () => (await bridge!.invoke<Store>("get_chat_store")).sessions.map((s) => s.title), WAIT).toContain("remember the blue kettle");
    await app.close();

    await bridge.stop(true);
    bridge = await startBridge({ home: bridge.home, fakeModel: true, credentials: {} });
    app = await windowedApp(bridge);
    page = app.page;
    await expect.poll(() => page.locator(".chat-history-title").allTextContents(), WAIT).toEqual(["remember the blue kettle"]);
    await expect.poll(() => page.locator(".msg.user").allTextContents(), WAIT).toEqual([expect.stringContaining("remember the blue kettle")]);
    expect(await page.locator(".store-fault-banner").count()).toBe(0);
    expect(readdirSync(chats).filter((n) => n.startsWith("store.json.damaged-"))).toEqual(kept);
    await app.close();
  });
});
