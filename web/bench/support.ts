// What the page benchmarks share: the report lines ("met"/"MISSED" and the closing count),
// the median, the system clock read to a fraction of a millisecond in Node and in the page
// alike (the fake model server stamps each request it receives in that clock), the IPC
// calls a page makes and the same calls posted again from a blank page of the browser, the
// anchor page that animates at 60 frames a second beside the app to show what frames the
// machine gives meanwhile, and a chat scrolled through.
import { readFileSync } from "node:fs";
import { cpus } from "node:os";
import type { Browser, Page, Request } from "playwright-core";

export const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
export const ms = (x: number) => `${x.toFixed(x < 10 ? 1 : 0)} ms`;

/** The lines of one benchmark file and how many missed their goal. */
export function figures(name: string) {
  let lines = 0;
  let missed = 0;
  return {
    line(text: string, met: boolean): void {
      lines++;
      if (!met) missed++;
      process.stdout.write(`${text} ${met ? "met" : "MISSED"}\n`);
    },
    /** The closing line; the load says how busy the machine was. */
    close(): number {
      const load = readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");
      process.stdout.write(`${name}: ${lines - missed} met, ${missed} missed (load average ${load} on ${cpus().length} cores)\n`);
      return missed;
    },
  };
}

/** performance.now() plus this makes the system clock of the context that runs it (Node or
 *  a page; it takes nothing from outside, so page.evaluate can run it). Date.now() counts
 *  whole milliseconds and lags the true time by up to one: over a few milliseconds the
 *  largest difference seen is the offset itself. */
export function clockOffset(): number {
  let offset = -Infinity;
  const until = performance.now() + 5;
  while (performance.now() < until) offset = Math.max(offset, Date.now() - performance.now());
  return offset;
}

// The active-context polling asks these every 2.5 s, whatever the page does.
const POLLING = new Set(["get_active_window", "get_clipboard_text", "check_accessibility_permissions"]);

export interface IpcCall {
  cmd: string;
  args: Record<string, unknown>;
  /** Calls of one group were in flight together: the page asked each before the answers
   *  to the ones before it in the group had all come. */
  group: number;
}

/** Every IPC call the page makes from now on with its arguments, the polling apart. */
export function ipcCalls(page: Page): IpcCall[] {
  const calls: IpcCall[] = [];
  const open = new Set<Request>();
  let group = 0;
  page.on("request", (r) => {
    const m = /\/ipc\/([^/?]+)/.exec(r.url());
    if (!m || POLLING.has(decodeURIComponent(m[1]))) return;
    if (open.size === 0) group++;
    open.add(r);
    calls.push({ cmd: decodeURIComponent(m[1]), args: JSON.parse(r.postData() || "{}"), group });
  });
  const done = (r: Request) => open.delete(r);
  page.on("requestfinished", done);
  page.on("requestfailed", done);
  return calls;
}

/** A page of the browser at the bridge's address that holds nothing but a line of text: the
 *  origin of the app's page (its calls need no CORS), none of its scripts, and a renderer
 *  of its own. */
export async function barePage(browser: Browser, base: string): Promise<Page> {
  const page = await browser.newPage();
  const url = `${base}/bench-bare-page`;
  // Answered here, not by the bridge; the route goes once the page is there, so that the
  // calls it makes go to the network as the app's do.
  await page.route(url, (r) => r.fulfill({ contentType: "text/html", body: "<!doctype html><title>bare</title><p>bare</p>" }));
  await page.goto(url);
  await page.unrouteAll();
  return page;
}

/** The calls posted from a bare script in `page` (a barePage), as the app's transport posts
 *  them (the bearer token, the JSON body and answer), a group's calls together and the
 *  groups one after another: what the calls cost in this browser, with none of the app's
 *  own work. Answers when the first one left, in the system clock (`offset` is the page's). */
export function replayInPage(page: Page, token: string, calls: IpcCall[], offset: number): Promise<number> {
  const groups: IpcCall[][] = [];
  for (const c of calls) {
    if (groups.length === 0 || groups.at(-1)![0].group !== c.group) groups.push([]);
    groups.at(-1)!.push(c);
  }
  return page.evaluate(
    async ({ groups, token, offset }) => {
      const post = async (c: { cmd: string; args: unknown }) => {
        const res = await fetch(`/ipc/${encodeURIComponent(c.cmd)}`, {
          method: "POST",
          headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
          body: JSON.stringify(c.args),
        });
        const body = (await res.json()) as { err?: string };
        if ("err" in body) throw new Error(`${c.cmd}: ${body.err}`);
      };
      const t0 = offset + performance.now();
      for (const g of groups) await Promise.all(g.map(post));
      return t0;
    },
    { groups, token, offset },
  );
}

declare global {
  interface Window {
    __anchorGap?: { gap: number; last: number; on: boolean };
  }
}

const ANCHOR_PAGE = `<!doctype html><title>anchor</title>
<style>#box{width:40px;height:40px;background:#58a6ff;will-change:transform}</style>
<div id="box"></div>`;

/** A second page of the browser that moves a box every frame; between start() and stop()
 *  it keeps the longest gap between its frames. */
export async function anchorPage(browser: Browser) {
  const context = await browser.newContext({ viewport: { width: 400, height: 300 } });
  const page = await context.newPage();
  await page.setContent(ANCHOR_PAGE);
  await page.evaluate(() => {
    const box = document.getElementById("box")!;
    const g = (window.__anchorGap = { gap: 0, last: 0, on: false });
    const tick = (t: number) => {
      box.style.transform = `translateX(${(t / 4) % 300}px)`;
      if (g.on && g.last) g.gap = Math.max(g.gap, t - g.last);
      g.last = t;
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  });
  return {
    start: () => page.evaluate(() => Object.assign(window.__anchorGap!, { gap: 0, last: 0, on: true })),
    /** The longest gap since start(). */
    stop: () => page.evaluate(() => ((window.__anchorGap!.on = false), window.__anchorGap!.gap)),
    close: () => context.close(),
  };
}

/** The chat list scrolled through from its start to its end, as by the wheel (only the
 *  messages near the view are in the page): the messages it showed, the command blocks in
 *  them, and the messages in the page at the end. */
export function scrolledThrough(page: Page): Promise<{ messages: number; blocks: number; inPage: number }> {
  return page.locator(".chat-scroll").evaluate(async (el) => {
    const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const blocksOf = new Map<string, number>();
    const scroll = (top: number) => {
      el.dispatchEvent(new WheelEvent("wheel", { deltaY: top - el.scrollTop }));
      el.scrollTo({ top });
    };
    scroll(0);
    for (let guard = 0; guard < 5000; guard++) {
      await frames();
      for (const m of el.querySelectorAll<HTMLElement>(".msg[data-index]"))
        blocksOf.set(m.dataset.index!, m.querySelectorAll(".shell-command-block").length);
      if (el.scrollTop + el.clientHeight >= el.scrollHeight - 1) break;
      scroll(el.scrollTop + el.clientHeight / 2);
    }
    let blocks = 0;
    for (const n of blocksOf.values()) blocks += n;
    return { messages: blocksOf.size, blocks, inPage: el.querySelectorAll(".msg").length };
  });
}
