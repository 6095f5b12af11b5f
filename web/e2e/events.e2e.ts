// The browser transport's event stream against the bridge: a frame the page cannot read is
// skipped, CRLF frames are split, and a stream that ends is opened again.
import { describe, expect, it } from "vitest";
import { openApp, startBridge, useBrowser } from "./fixture";
import { useCleanup } from "./helpers";

const browser = useBrowser();
const keep = useCleanup();

const frame = (event: string, end: string) => `data: ${JSON.stringify({ event, payload: null })}${end}`;

describe("event stream", () => {
  it("of frames settings, bad, About (CRLF) delivers both good ones with a warning; a dropped stream reopens", async () => {
    const bridge = keep(await startBridge());
    const app = await openApp(browser(), bridge, { storage: {} });
    const { page } = app;
    const warnings: string[] = [];
    page.on("console", (m) => {
      if (m.type() === "warning") warnings.push(m.text());
    });
    let opened = 0;
    await page.route("**/events", async (route) => {
      opened++;
      if (opened > 1) return route.continue();
      await route.fulfill({
        status: 200,
        headers: { "Content-Type": "text/event-stream" },
        body: frame("menu-open-settings", "\r\n\r\n") + "data: {not json\r\n\r\n" + frame("menu-show-about", "\r\n\r\n"),
      });
    });
    // The page opened its stream before the route existed: a reload opens it through the route.
    await page.reload();
    await page.locator(".app-titlebar").waitFor();
    await page.locator(".settings-pane").waitFor();
    await page.locator(".about-card").waitFor();
    expect(warnings.some((w) => w.includes("Skipped an event the page could not read"))).toBe(true);
    await page.keyboard.press("Escape");
    expect(await page.locator(".about-card").count()).toBe(0);
    // The fulfilled stream ended; the page opens it again, now to the bridge itself.
    await expect.poll(() => opened).toBeGreaterThanOrEqual(2);
    await expect
      .poll(
        async () => {
          await bridge.emit("menu-open-knowledge");
          return page.locator(".knowledge-pane").count();
        },
        { interval: 500 },
      )
      .toBe(1);
    expect(app.errors).toEqual([]);
    await app.close();
  });
});
