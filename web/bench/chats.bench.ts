// The chats pane's benchmark in Chromium against the bridge, printed beside its anchor
// measured in the same run, with "met" or "MISSED": with 5,000 stored chats, opening the
// pane draws its list (the first rows, in order) in at most 200 ms; beside it, the
// back end's get_chat_store of those chats through the bridge.
import { readFileSync } from "node:fs";
import { cpus } from "node:os";
import { afterAll, expect, it } from "vitest";
import { openApp, startBridge, useBrowser, type Bridge, type SeedChat } from "../e2e/fixture";

const browser = useBrowser();
let bridge: Bridge | null = null;
afterAll(async () => {
  await bridge?.stop();
});

const CHATS = 5000;
const RUNS = 5;
const GOAL_MS = 200;
const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

it("opening the chats pane with 5,000 chats, beside get_chat_store", async () => {
  const now = Math.floor(Date.now() / 1000);
  const sessions: SeedChat[] = Array.from({ length: CHATS }, (_, i) => ({
    id: `chat-${i}`,
    title: `Chat ${i}: plan the week`,
    updated_at: now - i * 600,
    messages: [
      { role: "assistant", text: "welcome" },
      { role: "user", text: `Question ${i} about the release` },
      { role: "assistant", text: `Answer ${i}, with a preview line long enough to be cut at sixty characters` },
    ],
  }));
  bridge = await startBridge({ chats: { sessions, activeId: "chat-0" } });
  await bridge.invoke("set_window_mode", { mode: "windowed", anchorTray: false });
  const listing: number[] = [];
  for (let i = 0; i < RUNS; i++) {
    const t0 = performance.now();
    await bridge.invoke("get_chat_store");
    listing.push(performance.now() - t0);
  }

  const app = await openApp(browser(), bridge, { storage: { tavrin_sidebar_collapsed: "true" } });
  const { page } = app;
  const expand = page.getByRole("button", { name: "Expand chats pane" });
  const collapse = page.getByRole("button", { name: "Collapse chats pane" });
  // The list is in the page's state once the pane, opened, shows it.
  await expand.click();
  await expect.poll(() => page.locator(".chat-history-item").count(), { timeout: 60000 }).toBeGreaterThan(0);
  await collapse.click();
  const drawn: number[] = [];
  let ordered = true;
  let rows = 0;
  for (let i = 0; i < RUNS; i++) {
    await expand.waitFor();
    const took = await page.evaluate(
      () =>
        new Promise<number>((resolve) => {
          const button = [...document.querySelectorAll<HTMLElement>("button")].find((b) => b.getAttribute("aria-label") === "Expand chats pane")!;
          const t0 = performance.now();
          // After the render, the layout and the paint of the frame that shows the rows.
          const done = () => requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - t0)));
          const watch = new MutationObserver(() => {
            if (!document.querySelector(".chat-history-item")) return;
            watch.disconnect();
            done();
          });
          watch.observe(document.body, { childList: true, subtree: true });
          button.click();
        }),
    );
    drawn.push(took);
    const titles = await page.locator(".chat-history-title").allTextContents();
    ordered &&= titles.length > 0 && titles.every((t, k) => t === sessions[k].title);
    rows = await page.locator(".chat-history-row").count();
    await collapse.click();
  }
  await app.close();

  const met = median(drawn) <= GOAL_MS && ordered;
  const load = readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");
  process.stdout.write(
    `chats pane with ${CHATS.toLocaleString("en")} chats: drawn in ${median(drawn).toFixed(0)} ms (median of ${RUNS}; ${rows} rows in the page, ` +
      `first rows ${ordered ? "in order" : "OUT OF ORDER"}), get_chat_store through the bridge ${median(listing).toFixed(0)} ms (goal ≤ ${GOAL_MS} ms) ${met ? "met" : "MISSED"}\n`,
  );
  process.stdout.write(`chats_bench: ${met ? 1 : 0} met, ${met ? 0 : 1} missed (load average ${load} on ${cpus().length} cores)\n`);
  expect(met).toBe(true);
}, 600000);
