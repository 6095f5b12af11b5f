// Attachments and the persistent shell row in Chromium against the bridge: the bridge's
// file route that thumbnails load, and, through the composer's attach button, chips,
// inlining at submit, the ten-file limit and clean-up on New chat.
import { existsSync, readdirSync, writeFileSync } from "node:fs";
import { request } from "node:http";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { useCleanup, useScratchDir } from "./helpers";
import { openApp, shot, startBridge, useBrowser, type Bridge } from "./fixture";

// A 2 × 2 red PNG.
const PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAFklEQVR4nGP8z8DAwMDAxMDAwMDAAAANHQEDasKb6QAAAABJRU5ErkJggg==",
  "base64",
);

interface Staged {
  id: string;
  name: string;
  path: string;
  kind: string;
  sizeBytes: number;
}

const browser = useBrowser();
const scratchDir = useScratchDir();
const keep = useCleanup();

/** The status and byte count of a GET from the page, as an image request would see them. */
const fetchFromPage = (page: Page, url: string) =>
  page.evaluate(async (u) => {
    const res = await fetch(u);
    return { status: res.status, bytes: (await res.arrayBuffer()).byteLength, type: res.headers.get("content-type") };
  }, url);

/** A GET with the path sent exactly as written (no client folds "..", as browsers do). */
const rawGet = (base: string, path: string) =>
  new Promise<{ status: number; bytes: number }>((resolve, reject) => {
    const url = new URL(base);
    const req = request({ host: url.hostname, port: url.port, path, method: "GET" }, (res) => {
      let bytes = 0;
      res.on("data", (c: Buffer) => (bytes += c.length));
      res.on("end", () => resolve({ status: res.statusCode ?? 0, bytes }));
    });
    req.on("error", reject);
    req.end();
  });

describe("the bridge's file route", () => {
  it("serves a staged copy with the page's token, and nothing without it or outside the data folder", async () => {
    const png = join(scratchDir(), "shot.png");
    writeFileSync(png, PNG);
    const bridge = keep(await startBridge());
    const [staged] = await bridge.invoke<Staged[]>("stage_chat_attachments", { sourcePaths: [png] });
    const app = keep(await openApp(browser(), bridge));
    const { page } = app;
    const route = (path: string, token = bridge.token) => `${bridge.base}/__bridge/file${path}?token=${token}`;
    expect(await fetchFromPage(page, route(staged.path))).toEqual({ status: 200, bytes: PNG.length, type: "image/png" });
    // The image loads as the page's thumbnails load it.
    const width = await page.evaluate(
      (src) =>
        new Promise<number>((resolve) => {
          const img = new Image();
          img.onload = () => resolve(img.naturalWidth);
          img.onerror = () => resolve(-1);
          img.src = src;
        }),
      route(staged.path),
    );
    expect(width).toBe(2);
    for (const [what, url] of [
      ["no token", `${bridge.base}/__bridge/file${staged.path}`],
      ["a wrong token", route(staged.path, "0".repeat(48))],
      ["a file outside the data folder", route(png)],
      ["a folder", route(bridge.dataDir)],
    ]) {
      expect({ what, ...(await fetchFromPage(page, url)) }).toMatchObject({ what, status: 403, bytes: 0 });
    }
    expect(await rawGet(bridge.base, `/__bridge/file${staged.path}?token=${bridge.token}`)).toEqual({ status: 200, bytes: PNG.length });
    const up = "/..".repeat(12);
    for (const path of [`${bridge.dataDir}/chat-staging${up}/etc/passwd`, `${bridge.dataDir}${up.replaceAll(".", "%2e")}/etc/passwd`]) {
      expect(await rawGet(bridge.base, `/__bridge/file${path}?token=${bridge.token}`)).toEqual({ status: 403, bytes: 0 });
    }
  });
});

/** The composer's tools show outside the compact panel view. */
const floating = (b: Bridge) => b.invoke("set_window_mode", { mode: "floating", anchorTray: false });

/** The composer's attach button, once the page shows the floating mode: the page starts in
 *  the compact panel, without the tools, until the window mode's answer comes (on a loaded
 *  machine the composer can be there well before it). */
async function composer(page: Page) {
  const attach = page.getByRole("button", { name: "Attach pictures or files" });
  await attach.waitFor();
  return attach;
}

async function fakeRequests(modelBase: string): Promise<{ body: string }[]> {
  const res = await fetch(`${modelBase}/__fake/requests`);
  return (await res.json()) as { body: string }[];
}

describe("composer attachments", () => {
  it("a picked text file shows as a chip with its size and goes inlined to the model at submit", async () => {
    const note = join(scratchDir(), "meeting-notes.txt");
    writeFileSync(note, "Budget approved: 42 units.\n".repeat(40));
    const bridge = keep(await startBridge({ fakeModel: true, dialogs: [[note]] }));
    await floating(bridge);
    const app = keep(await openApp(browser(), bridge));
    const { page } = app;
    const attach = await composer(page);
    await attach.click();
    const chip = page.locator(".attachment-chip");
    await chip.waitFor();
    expect(await chip.locator(".attachment-name").textContent()).toBe("meeting-notes.txt");
    expect(await chip.locator(".attachment-size").textContent()).toBe("1.1 KB");
    await shot(page, "composer-chip");
    await page.locator("#tavrin-composer-input").fill("Summarise the attached notes");
    await page.getByRole("button", { name: "Send", exact: true }).click();
    await expect.poll(async () => (await fakeRequests(bridge.modelBase!)).length).toBeGreaterThan(0);
    const [first] = await fakeRequests(bridge.modelBase!);
    expect(first.body).toContain("Budget approved: 42 units.");
    expect(first.body).toContain("Summarise the attached notes");
    await expect.poll(() => chip.count()).toBe(0);
  });

  it("eleven files at once add nothing; an image shows its thumbnail; New chat deletes the pending copies", async () => {
    const dir = scratchDir();
    const eleven = Array.from({ length: 11 }, (_, i) => join(dir, `f${i}.txt`));
    for (const f of eleven) writeFileSync(f, "x");
    const png = join(dir, "pic.png");
    writeFileSync(png, PNG);
    const bridge = keep(await startBridge({ dialogs: [eleven, [png]] }));
    await floating(bridge);
    const app = keep(await openApp(browser(), bridge));
    const { page } = app;
    const attach = await composer(page);
    await attach.click();
    await expect.poll(() => app.errors.some((e) => e.includes("Attach files:"))).toBe(true);
    expect(await page.locator(".attachment-chip").count()).toBe(0);
    await attach.click();
    const thumb = page.locator(".attachment-chip img.attachment-thumb");
    await thumb.waitFor();
    await expect.poll(() => thumb.evaluate((img) => (img as HTMLImageElement).naturalWidth)).toBe(2);
    await shot(page, "composer-thumbnail");
    const staging = join(bridge.dataDir, "chat-staging");
    expect(readdirSync(staging)).toHaveLength(1);
    await page.getByRole("button", { name: "New chat" }).first().click();
    await expect.poll(() => readdirSync(staging).length).toBe(0);
    await expect.poll(() => page.locator(".attachment-chip").count()).toBe(0);
    expect(existsSync(png)).toBe(true);
  });
});

describe("agent shell", () => {
  it("Reset shell session clears the shown working directory", async () => {
    const bridge = keep(await startBridge({ fakeModel: true }));
    const call = { id: "call_1", type: "function", function: { name: "shell_run", arguments: JSON.stringify({ command: "cd /tmp && pwd" }) } };
    const reply = (message: Record<string, unknown>) => ({ choices: [{ index: 0, message: { role: "assistant", ...message }, finish_reason: "stop" }] });
    await fetch(`${bridge.modelBase}/__fake/reply`, {
      method: "POST",
      body: JSON.stringify({ route: "openai", once: true, body: reply({ content: null, tool_calls: [call] }) }),
    });
    await fetch(`${bridge.modelBase}/__fake/reply`, {
      method: "POST",
      body: JSON.stringify({ route: "openai", body: reply({ content: "Done." }) }),
    });
    await floating(bridge);
    const app = keep(await openApp(browser(), bridge));
    const { page } = app;
    await composer(page);
    await page.locator("#tavrin-composer-input").fill("Please change into the temporary folder");
    await page.getByRole("button", { name: "Send", exact: true }).click();
    await page.locator(".msg-text", { hasText: "Done." }).waitFor();
    await page.getByRole("button", { name: "Settings", exact: true }).click();
    const cwd = page.locator(".shell-settings-cwd");
    await cwd.waitFor();
    expect(await cwd.textContent()).toBe("Working directory/tmp");
    await page.getByRole("button", { name: "Reset shell session" }).click();
    await cwd.waitFor({ state: "detached" });
  });
});
