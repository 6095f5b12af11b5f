// The chat view's benchmarks in Chromium against the bridge, each printed beside its anchor
// measured in the same run, with "met" or "MISSED":
//  - seq 1 1000000 run from the page (every line reaching the live terminal, the longest
//    gap between frames while it streams) against the same shell_session_run through a
//    bridge with no page attached: at most 1.5 times as long;
//  - the longest gap between the page's frames while seq 1 200000 streams: at most 100 ms,
//    beside the longest gap of a second page animating meanwhile (what the machine gives);
//  - selecting a stored chat of 1,000 messages (100 of them command blocks): under 150 ms,
//    beside load_chat_session of that chat alone;
//  - typing in that chat's composer: at most one frame (16.7 ms) of work per key (the main
//    thread's CPU time), beside the same keys typed into a bare text area, and the latency
//    per key beside the bare text area's (which also counts the wait for a turn);
//  - the page's memory while the million lines stream: the script heap after collection
//    grows by less than 16 MB, beside the bytes streamed.
import { readFileSync } from "node:fs";
import { cpus } from "node:os";
import type { CDPSession, Page } from "playwright-core";
import { afterAll, expect, it } from "vitest";
import { openApp, startBridge, useBrowser, type Bridge, type SeedChat } from "../e2e/fixture";
import { anchorPage, scrolledThrough } from "./support";

const browser = useBrowser();
const bridges: Bridge[] = [];
afterAll(async () => {
  await Promise.all(bridges.map((b) => b.stop()));
});

const SEQ = "seq 1 1000000";
const RUNS = 3;
const SEQ_GAP = "seq 1 200000";
const GAP_MS = 100;
const FRAME_MS = 1000 / 60;
const report: string[] = [];
let missed = 0;

function line(text: string, met: boolean): void {
  const row = `${text} ${met ? "met" : "MISSED"}`;
  if (!met) missed++;
  report.push(row);
  process.stdout.write(`${row}\n`);
}

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (x: number) => `${x.toFixed(0)} ms`;

async function bridge(o: Parameters<typeof startBridge>[0] = {}) {
  const b = await startBridge(o);
  bridges.push(b);
  await b.invoke("set_window_mode", { mode: "windowed", anchorTray: false });
  return b;
}

/** One run of `command` typed into the composer: the time until its command block shows,
 *  the longest gap between frames meanwhile, and what the live terminal received. The page
 *  watches itself (a mutation observer), so no polling of the test's disturbs it. */
async function runFromPage(page: Page, command: string, anchor?: Anchor) {
  const input = page.locator("#tavrin-composer-input");
  await input.fill(command);
  const watched = page.evaluate(
    () =>
      new Promise<{ took: number; gap: number }>((resolve) => {
        window.__tavrinTerminalProbe = { lines: 0, tail: "" };
        const scroll = document.querySelector(".chat-scroll")!;
        const blocks = scroll.querySelectorAll(".shell-command-block").length;
        const input = document.getElementById("tavrin-composer-input")!;
        let t0 = 0;
        let gap = 0;
        let last = 0;
        let running = true;
        const tick = (t: number) => {
          if (last) gap = Math.max(gap, t - last);
          last = t;
          if (running) requestAnimationFrame(tick);
        };
        input.addEventListener("keydown", () => ((t0 = performance.now()), requestAnimationFrame(tick)), { once: true, capture: true });
        const watch = new MutationObserver(() => {
          if (scroll.querySelectorAll(".shell-command-block").length <= blocks) return;
          watch.disconnect();
          running = false;
          resolve({ took: performance.now() - t0, gap });
        });
        watch.observe(scroll, { childList: true, subtree: true });
      }),
  );
  await page.waitForTimeout(50);
  await anchor?.start();
  await input.press("Enter");
  const { took, gap } = await watched;
  const anchorGap = (await anchor?.stop()) ?? 0;
  // The probe after the stream's last events, which may trail the command's answer.
  await page.waitForTimeout(1000);
  const probe = await page.evaluate(() => window.__tavrinTerminalProbe!);
  return { took, gap, anchorGap, ...probe };
}

type Anchor = Awaited<ReturnType<typeof anchorPage>>;

async function heapUsed(cdp: CDPSession): Promise<number> {
  await cdp.send("HeapProfiler.collectGarbage");
  const { usedSize } = await cdp.send("Runtime.getHeapUsage");
  return usedSize;
}

it("seq 1 1000000 from the page against the bridge alone, and the page's memory meanwhile", async () => {
  const withPage = await bridge({ credentials: {} });
  const alone = await bridge({ credentials: {} });
  const app = await openApp(browser(), withPage, { probe: true });
  const cdp = await app.context.newCDPSession(app.page);
  const runAlone = async () => {
    const t0 = Date.now();
    await alone.invoke("shell_session_run", { command: SEQ, cwd: null, timeoutMs: 120000, stallMs: 45000, hitlApproved: null, approvalToken: null });
    return Date.now() - t0;
  };
  // Warm both shells (a session starts on its first run).
  await runFromPage(app.page, "true");
  await alone.invoke("shell_session_run", { command: "true" });
  const anchor = await anchorPage(browser());
  // The page's frames while the shorter run streams, beside the anchor's meanwhile.
  let shortGap = 0;
  let shortAnchor = 0;
  for (let i = 0; i < RUNS; i++) {
    const r = await runFromPage(app.page, SEQ_GAP, anchor);
    shortGap = Math.max(shortGap, r.gap);
    shortAnchor = Math.max(shortAnchor, r.anchorGap);
  }
  line(`${SEQ_GAP} from the page: longest gap between frames ${ms(shortGap)}; a page animating meanwhile: ${ms(shortAnchor)} (worst of ${RUNS}; goal ≤ ${GAP_MS} ms)`, shortGap <= GAP_MS);
  const heapBefore = await heapUsed(cdp);
  const page: number[] = [];
  const bare: number[] = [];
  let gap = 0;
  let anchorGap = 0;
  let complete = true;
  for (let i = 0; i < RUNS; i++) {
    const r = await runFromPage(app.page, SEQ, anchor);
    page.push(r.took);
    gap = Math.max(gap, r.gap);
    anchorGap = Math.max(anchorGap, r.anchorGap);
    complete &&= r.lines >= 1000000 && r.tail.includes("999999\r\n1000000\r\n");
    bare.push(await runAlone());
  }
  await anchor.close();
  const heapAfter = await heapUsed(cdp);
  const ratio = median(page) / median(bare);
  line(`${SEQ} from the page: ${ms(median(page))}, the same run through the bridge alone: ${ms(median(bare))} (${ratio.toFixed(2)}×, goal ≤ 1.50×)`, ratio <= 1.5);
  line(`  every line in the live terminal: ${complete ? "yes" : "no"} (goal: all 1,000,000)`, complete);
  line(`  longest gap between frames while streaming: ${ms(gap)}; a page animating meanwhile: ${ms(anchorGap)} (one frame ${FRAME_MS.toFixed(1)} ms; goal ≤ ${GAP_MS} ms)`, gap <= GAP_MS);
  const grown = (heapAfter - heapBefore) / (1024 * 1024);
  line(`  script heap after ${RUNS} runs (${((RUNS * 6888896) / 1e6).toFixed(1)} MB streamed): +${grown.toFixed(1)} MB (goal < 16 MB)`, grown < 16);
  await app.close();
}, 600000);

const SENTENCE = "summarize the long discussion above in three bullet points";

/** Types a sentence into the page's composer input, a key at a time, each once the page
 *  has drawn what the last one caused. For each key: its latency, from the key to the end
 *  of the work it caused (its handlers, the render they scheduled and the layout it needs),
 *  which also counts how long that work waited for its turn; and its work, the CPU time of
 *  the page's main thread from the key until two frames later, less what the same wait
 *  costs without a key (the median of ten). */
async function typeInto(page: Page): Promise<{ latency: number[]; work: number[] }> {
  await page.evaluate(() => {
    const w = window as unknown as { __keys: number[] };
    w.__keys = [];
    const input = document.getElementById("tavrin-composer-input")!;
    input.addEventListener(
      "keydown",
      (e) => {
        const start = e.timeStamp;
        const channel = new MessageChannel();
        channel.port1.onmessage = () => {
          void input.offsetHeight;
          w.__keys.push(performance.now() - start);
        };
        setTimeout(() => channel.port2.postMessage(0));
      },
      { capture: true },
    );
  });
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Performance.enable");
  const cpu = async () => (await cdp.send("Performance.getMetrics")).metrics.find((m) => m.name === "ThreadTime")!.value * 1000;
  const settle = () => page.evaluate(() => new Promise<void>((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r)))));
  await page.locator("#tavrin-composer-input").click();
  await settle();
  const idle: number[] = [];
  for (let i = 0; i < 10; i++) {
    const t0 = await cpu();
    await settle();
    idle.push((await cpu()) - t0);
  }
  const waitCost = median(idle);
  const work: number[] = [];
  for (const ch of SENTENCE) {
    const t0 = await cpu();
    await page.keyboard.type(ch);
    await settle();
    work.push(Math.max(0, (await cpu()) - t0 - waitCost));
  }
  await cdp.detach();
  await settle();
  const latency = await page.evaluate(() => (window as unknown as { __keys: number[] }).__keys);
  return { latency, work };
}

function bigChat(id: string, updated: number): SeedChat {
  const messages: Record<string, unknown>[] = [{ role: "assistant", text: "welcome" }];
  for (let i = 1; messages.length < 1000; i++) {
    if (i % 10 === 9) {
      messages.push({
        role: "assistant",
        text: "Command finished.",
        command_executed: `ls -la /srv/data/${i}`,
        command_result: { success: true, stdout: Array.from({ length: 12 }, (_, k) => `-rw-r--r-- 1 me me ${k * 100} file-${k}.txt`).join("\n"), stderr: "", status_code: 0, cwd: "/srv/data", state: "completed", message: "Command completed successfully.", duration_ms: 40 + i },
      });
    } else {
      messages.push({ role: i % 2 ? "user" : "assistant", text: `Message ${i}: ${"lorem ipsum dolor sit amet ".repeat(1 + (i % 5))}` });
    }
  }
  return { id, title: "A long chat", updated_at: updated, messages };
}

it("selecting a 1,000-message chat, and typing in its composer", async () => {
  const now = Math.floor(Date.now() / 1000);
  const small: SeedChat = { id: "chat-small", title: "Short", updated_at: now, messages: [{ role: "assistant", text: "welcome" }, { role: "user", text: "hi" }] };
  const b = await bridge({ chats: { sessions: [small, bigChat("chat-big", now - 60)], activeId: "chat-small" } });
  const app = await openApp(browser(), b, { storage: { tavrin_sidebar_collapsed: "false" } });
  const { page } = app;
  const select = (title: string, count: number) =>
    page.evaluate(
      ({ title, count }) =>
        new Promise<number>((resolve) => {
          const item = [...document.querySelectorAll<HTMLElement>(".chat-history-item")].find((el) => el.textContent?.includes(title))!;
          const scroll = document.querySelector(".chat-scroll")!;
          const t0 = performance.now();
          const done = () => requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - t0)));
          const watch = new MutationObserver(() => {
            if (scroll.querySelectorAll(".msg").length === count) {
              watch.disconnect();
              done();
            }
          });
          watch.observe(scroll, { childList: true, subtree: true });
          item.click();
        }),
      { title, count },
    );
  // The chat opens at its end with its newest 60 messages drawn (the rest of the chat are
  // boxes of their height until the list scrolls near them).
  const shown: number[] = [];
  const smalls: number[] = [];
  const loads: number[] = [];
  for (let i = 0; i < 5; i++) {
    shown.push(await select("A long chat", 60));
    await page.waitForTimeout(300);
    const t0 = Date.now();
    await b.invoke("load_chat_session", { id: "chat-big" });
    loads.push(Date.now() - t0);
    smalls.push(await select("Short", 2));
    await page.waitForTimeout(300);
  }
  await select("A long chat", 60);
  expect(await page.locator(".msg").last().textContent()).toContain("/srv/data/999");
  // Only the messages near the view are in the page; scrolled through from its start to its
  // end, the list shows every message and every command block once.
  const seen = await scrolledThrough(page);
  expect(seen.messages).toBe(1000);
  expect(seen.blocks).toBe(100);
  expect(seen.inPage).toBeLessThan(200);
  line(`select a 1,000-message chat (100 command blocks): ${ms(median(shown))}; a 2-message chat: ${ms(median(smalls))}; load_chat_session alone: ${ms(median(loads))} (goal < 150 ms)`, median(shown) < 150);

  const keys = await typeInto(page);
  // The same keys typed into a bare text area in the same browser: what the machine gives.
  const bare = await browser().newPage();
  await bare.setContent(`<textarea id="tavrin-composer-input" rows="1" style="width: 600px"></textarea>`);
  const bareKeys = await typeInto(bare);
  await bare.close();
  const worst = Math.max(...keys.work);
  const at = (xs: number[]) => `worst ${Math.max(...xs).toFixed(1)} ms, median ${median(xs).toFixed(1)} ms`;
  line(
    `typing in that chat, ${keys.work.length} keys: work per key (main-thread CPU time) ${at(keys.work)}; a bare text area: ${at(bareKeys.work)}; ` +
      `latency per key ${at(keys.latency)}, a bare text area ${at(bareKeys.latency)} (goal: work ≤ one frame, ${FRAME_MS.toFixed(1)} ms)`,
    worst <= FRAME_MS,
  );
  await app.close();
}, 600000);

it("reports", () => {
  // Figures taken on a busy machine run slow; the load says how busy it was.
  const load = readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");
  process.stdout.write(`chat_bench: ${report.length - missed} met, ${missed} missed (load average ${load} on ${cpus().length} cores)\n`);
  expect(missed).toBe(0);
});
