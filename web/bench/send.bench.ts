// Sending to the model from the page in Chromium against the bridge, each figure printed
// beside its anchor measured in the same run, with "met" or "MISSED":
//  - Enter in the composer → the fake model server receives the request: the median over
//    ten sends, at most twice the back-end calls that submit made (the very calls and
//    arguments the page sent, until the fake model server receives the turn);
//  - an agent run of ten `shell_run true` steps from the cloud fake: the time per step (one
//    model request to the next, as the fake model server saw them), at most 1.3 times the
//    same steps' calls (turn, validation beside the safety check, tool).
// The anchor's calls are posted from a bare script in a blank page of the same browser at
// the bridge's address, the calls the app had in flight together posted together: a call
// costs Chromium about a millisecond more than Node (2.3-2.6 ms against 1.3 ms for one small
// command: the network service's hops), which no page code can take off. The same calls
// posted one after another from Node are printed beside it.
import type { Page } from "playwright-core";
import { afterAll, expect, it } from "vitest";
import { idle, shell } from "../e2e/chat";
import { cloudReply, reply, requests } from "../e2e/fakeModel";
import { openApp, startBridge, useBrowser, type Bridge } from "../e2e/fixture";
import { barePage, clockOffset, figures, ipcCalls, median, ms, replayInPage, scrolledThrough, type IpcCall } from "./support";

const browser = useBrowser();
const bridges: Bridge[] = [];
afterAll(async () => {
  await Promise.all(bridges.map((b) => b.stop()));
});
const report = figures("send_bench");

const SENDS = 10;
const STEPS = 10;
// Agent runs measured after the first; the median is printed.
const ROUNDS = 5;

async function chatBridge(): Promise<Bridge> {
  const now = Math.floor(Date.now() / 1000);
  const chat = { id: "chat-bench", title: "Bench", updated_at: now, messages: [{ role: "assistant", text: "welcome" }] };
  const b = await startBridge({ fakeModel: true, credentials: {}, chats: { sessions: [chat], activeId: chat.id } });
  bridges.push(b);
  await b.invoke("set_window_mode", { mode: "windowed", anchorTray: false });
  return b;
}

/** Types `text` once the page is at rest (no animation running: the previous answer's
 *  slide-in and the scroll to it end a few hundred milliseconds after it was saved, while a
 *  user is still reading it), presses Enter and waits until the run has ended and the chat
 *  is saved; answers when the page saw the key, in the system clock. */
async function sendFromPage(page: Page, offset: number, text: string): Promise<number> {
  await page.waitForFunction(() => document.getAnimations().length === 0, null, { timeout: 60000 });
  const input = page.locator("#tavrin-composer-input");
  await input.fill(text);
  await page.evaluate(() => {
    const w = window as unknown as { __keyAt: number };
    window.addEventListener("keydown", () => (w.__keyAt = performance.now()), { capture: true, once: true });
  });
  const saved = page.waitForResponse((r) => r.url().includes("/ipc/save_chat_session"), { timeout: 60000 });
  await input.press("Enter");
  await saved;
  await idle(page);
  return offset + (await page.evaluate(() => (window as unknown as { __keyAt: number }).__keyAt));
}

/** Posts the calls one after another; answers when the first one left, in the system clock. */
async function replay(b: Bridge, calls: IpcCall[], offset: number): Promise<number> {
  const t0 = offset + performance.now();
  for (const c of calls) await b.invoke(c.cmd, c.args);
  return t0;
}

it("Enter in the composer to the model server's request, beside the calls that submit made from a blank page", async () => {
  const b = await chatBridge();
  const model = b.modelBase!;
  const app = await openApp(browser(), b, { storage: { tavrin_sidebar_collapsed: "false" } });
  const { page } = app;
  const calls = ipcCalls(page);
  const mine = clockOffset();
  const theirs = await page.evaluate(clockOffset);
  const bare = await barePage(browser(), b.base);
  const bareOffset = await bare.evaluate(clockOffset);
  // The first send starts what is started once (the model client, the page's views).
  const firstAt = await sendFromPage(page, theirs, "Hello, how are you today?");
  const firstSeen = (await requests(model)).at(-1)!.received_ms - firstAt;
  // The calls of a send up to its turn, from the next one on (the first made more).
  const from = calls.length;
  const pageMs: number[] = [];
  const anchorMs: number[] = [];
  const nodeMs: number[] = [];
  let path: IpcCall[] = [];
  for (let i = 0; i < SENDS; i++) {
    const mark = calls.length;
    const at = await sendFromPage(page, theirs, `What is question number ${i} about?`);
    pageMs.push((await requests(model)).at(-1)!.received_ms - at);
    if (i === 0) {
      const sent = calls.slice(mark);
      path = sent.slice(0, sent.findIndex((c) => c.cmd === "chat_completion_turn") + 1);
    }
    const t0 = await replayInPage(bare, b.token, path, bareOffset);
    anchorMs.push((await requests(model)).at(-1)!.received_ms - t0);
    const t1 = await replay(b, path, mine);
    nodeMs.push((await requests(model)).at(-1)!.received_ms - t1);
  }
  expect(path.at(-1)?.cmd).toBe("chat_completion_turn");
  expect(calls.length).toBeGreaterThan(from);
  const ratio = median(pageMs) / median(anchorMs);
  report.line(
    `Enter → model request: ${ms(median(pageMs))} median of ${SENDS} (first send ${ms(firstSeen)}); ` +
      `${path.map((c) => c.cmd).join(" + ")} from a blank page: ${ms(median(anchorMs))} (${ratio.toFixed(2)}×, goal ≤ 2.00×; ` +
      `one after another from Node: ${ms(median(nodeMs))}, ${(median(pageMs) / median(nodeMs)).toFixed(2)}×)`,
    ratio <= 2,
  );
  expect(app.errors).toEqual([]);
  await bare.close();
  await app.close();
}, 300000);

/** The time per step between the first and the last of `n` model requests seen. */
async function perStep(model: string, n: number): Promise<number> {
  const seen = (await requests(model)).slice(-n);
  return (seen[n - 1].received_ms - seen[0].received_ms) / (n - 1);
}

it("an agent run of ten shell_run steps, beside the same steps' calls from a blank page", async () => {
  const b = await chatBridge();
  const model = b.modelBase!;
  const app = await openApp(browser(), b, { storage: { tavrin_sidebar_collapsed: "false" } });
  const { page } = app;
  const calls = ipcCalls(page);
  const offset = await page.evaluate(clockOffset);
  const bare = await barePage(browser(), b.base);
  const bareOffset = await bare.evaluate(clockOffset);
  const queue = async () => {
    for (let i = 0; i < STEPS; i++) await reply(model, "openai", cloudReply(null, [{ ...shell("true"), id: `call_${i + 1}` }]));
  };
  // A run first that starts what is started once (the shell session, the page's views).
  await queue();
  await sendFromPage(page, offset, "Please run true ten times, one step each.");
  const pageSteps: number[] = [];
  const floorSteps: number[] = [];
  const nodeSteps: number[] = [];
  const STEP_CALLS = new Set(["chat_completion_turn", "validate_shell_command", "check_command_safety", "agent_execute_tool"]);
  for (let r = 0; r < ROUNDS; r++) {
    const mark = calls.length;
    await queue();
    await sendFromPage(page, offset, `Please run true ten times again (round ${r}).`);
    pageSteps.push(await perStep(model, STEPS));
    const run = calls.slice(mark);
    expect(run.filter((c) => c.cmd === "chat_completion_turn")).toHaveLength(STEPS);
    const steps = run.filter((c) => STEP_CALLS.has(c.cmd));
    await queue();
    await replayInPage(bare, b.token, steps, bareOffset);
    floorSteps.push(await perStep(model, STEPS));
    await queue();
    for (const c of steps) await b.invoke(c.cmd, c.args);
    nodeSteps.push(await perStep(model, STEPS));
  }
  expect((await scrolledThrough(page)).blocks).toBe((1 + ROUNDS) * STEPS);
  const ratio = median(pageSteps) / median(floorSteps);
  report.line(
    `agent run, ${STEPS} × shell_run true: ${ms(median(pageSteps))} a step; turn, validate beside safety, tool from a blank page: ` +
      `${ms(median(floorSteps))} a step (${ratio.toFixed(2)}×, goal ≤ 1.30×; validate + safety + tool + turn one after another from Node: ` +
      `${ms(median(nodeSteps))}, ${(median(pageSteps) / median(nodeSteps)).toFixed(2)}×)`,
    ratio <= 1.3,
  );
  expect(app.errors).toEqual([]);
  await bare.close();
  await app.close();
}, 300000);

it("reports", () => {
  expect(report.close()).toBe(0);
});
