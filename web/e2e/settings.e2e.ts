// The settings pane and the knowledge panel in Chromium against the bridge, without the
// keyring: a key from the bridge's environment, agent access, the shell and elevation
// rows, and the knowledge store's files and starter packs.
import { mkdirSync, readFileSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { version } from "../package.json";
import { LONG, openSettings, recordCalls, useCleanup, useScratchDir } from "./helpers";
import { openApp, shot, startBridge, useBrowser } from "./fixture";

const FAKE_PKEXEC = new URL("../../tests/fixtures/fake-pkexec", import.meta.url).pathname;

const browser = useBrowser();
const scratchDir = useScratchDir();
const keep = useCleanup();

describe("a key from the environment", () => {
  it("reads Set (from .env) with the env note and no buttons, and onboarding does not show", async () => {
    const bridge = keep(await startBridge({ env: { DEEPSEEK_API_KEY: "sk-from-env-xyz" } }));
    const app = keep(await openApp(browser(), bridge, { storage: { zolv_onboarding_complete: null } }));
    const { page } = app;
    await openSettings(page);
    expect(await page.getByRole("dialog", { name: "Welcome to Tavrin" }).count()).toBe(0);
    const row = page.locator(".api-key-row");
    expect(await row.locator(".api-key-badge").textContent()).toBe("Set (from .env)");
    expect(await row.locator(".api-key-env-note").textContent()).toContain(
      "Loaded from DeepSeek_API_KEY or OPENAI_API_KEY",
    );
    expect(await row.getByRole("button").count()).toBe(0);
    expect(await page.content()).not.toContain("sk-from-env-xyz");
    await shot(page, "settings-env-key");
  });
});

describe("agent access", () => {
  it("gates the sandbox box on YOLO, sends one planner change on leaving the model field, and sets the workspace", async () => {
    const bridge = keep(await startBridge({ dialogs: [[], ["/tmp"]] }));
    const app = keep(await openApp(browser(), bridge));
    const { page } = app;
    await openSettings(page);
    const sandbox = page.getByLabel(/Sandbox shell in YOLO mode/);
    expect(await sandbox.isDisabled()).toBe(true);
    expect(await page.locator("label", { has: sandbox }).textContent()).toBe(
      "Sandbox shell in YOLO mode (enable YOLO first)",
    );
    const calls = recordCalls(page);
    await page.getByLabel(/YOLO!/).check();
    await expect.poll(() => sandbox.isDisabled()).toBe(false);
    expect(calls.of("set_trust_mode")).toEqual([{ mode: "yolo" }]);
    expect((await bridge.invoke<{ trustMode: string }>("get_agent_settings")).trustMode).toBe("yolo");
    await page.getByLabel(/Standard/).check();
    await expect.poll(() => sandbox.isDisabled()).toBe(true);

    await page.getByLabel(/Enable command planner/).check();
    const model = page.getByLabel("Planner model (Ollama)");
    await model.fill("phi3:mini");
    expect(calls.of("set_command_planner")).toEqual([{ enabled: true, model: "llama3.2:1b", useChatLocalModel: false, ggufPath: "" }]);
    await page.getByLabel("GGUF path (optional)").focus(); // leaves the model field
    await expect.poll(() => calls.of("set_command_planner").length).toBe(2);
    expect(calls.of("set_command_planner")[1]).toEqual({ enabled: true, model: "phi3:mini", useChatLocalModel: false, ggufPath: "" });
    await shot(page, "settings-agent-access");

    // The first queued dialog answer is a cancel: nothing is sent.
    const workspace = page.locator(".agent-workspace-path");
    const before = await workspace.textContent();
    await page.getByRole("button", { name: "Change…" }).click();
    await expect.poll(() => calls.names().filter((n) => n === "shell:dialog.open").length).toBe(1);
    await calls.answers();
    await page.waitForTimeout(200); // what is checked: nothing follows a cancel
    expect(calls.names()).not.toContain("set_workspace_root");
    expect(await workspace.textContent()).toBe(before);
    await page.getByRole("button", { name: "Change…" }).click();
    await expect.poll(() => workspace.textContent()).toBe("/tmp");
    expect(calls.of("set_workspace_root")).toEqual([{ path: "/tmp" }]);
    expect(app.errors).toEqual([]);
  });
});

describe("agent access failures", () => {
  it.each([
    ["the trust radio", /YOLO!/, /Standard/, "Saving the trust mode failed"],
    ["the planner box", /Enable command planner/, null, "Saving the planner settings failed"],
  ])("%s goes back to the stored value and the failure shows in the section", async (_n, clicked, other, text) => {
    const bridge = keep(await startBridge());
    const app = keep(await openApp(browser(), bridge));
    const { page } = app;
    await openSettings(page);
    // A folder where the settings file goes: every change fails to be written.
    const file = join(bridge.dataDir, "agent-settings.json");
    rmSync(file, { force: true });
    mkdirSync(file, { recursive: true });
    const control = page.getByLabel(clicked);
    expect(await control.isChecked()).toBe(false);
    await control.click();
    const error = page.locator(".agent-access-section .agent-access-error");
    await error.waitFor();
    expect(await error.textContent()).toContain(text);
    expect(await control.isChecked()).toBe(false);
    if (other) expect(await page.getByLabel(other).isChecked()).toBe(true);
    await shot(page, "settings-agent-access-failed");
    // Once the file can be written again, the change goes through and the line goes away.
    rmSync(file, { recursive: true, force: true });
    await control.click();
    await expect.poll(() => control.isChecked(), LONG).toBe(true);
    await error.waitFor({ state: "detached" });
  });
});

describe("smaller settings", () => {
  it("a blank Ollama address is not stored: the provider and the field stay, and a typed address is saved", async () => {
    const bridge = keep(await startBridge({ credentials: { ollama_url: "http://127.0.0.1:11434" } }));
    const app = keep(await openApp(browser(), bridge));
    const { page } = app;
    await openSettings(page);
    const field = page.locator("#settings-ollama-url");
    expect(await field.inputValue()).toBe("http://127.0.0.1:11434");
    const calls = recordCalls(page);
    await field.fill("   ");
    await page.keyboard.press("Tab"); // leaving the field saves at once
    await field.fill("http://127.0.0.1:11500");
    await page.keyboard.press("Tab");
    await expect.poll(() => bridge.invoke("get_credential", { key: "ollama_url" }), LONG).toBe("http://127.0.0.1:11500");
    expect(calls.of("store_credential")).toEqual([{ key: "ollama_url", value: "http://127.0.0.1:11500" }]);
    expect(await page.locator("#settings-provider").inputValue()).toBe("local");
  });

  it("Save endpoint refuses what is not an http(s) address, and so does the back end", async () => {
    const bridge = keep(await startBridge({ credentials: {} }));
    const app = keep(await openApp(browser(), bridge));
    const { page } = app;
    await openSettings(page);
    await page.locator("#settings-endpoint").selectOption("custom");
    const calls = recordCalls(page);
    const message = page.locator(".settings-section", { hasText: "Cloud API endpoint" }).locator(".update-status");
    for (const bad of ["not a url at all", "file:///etc", "ftp://example.com/v1"]) {
      await page.getByLabel("Base URL").fill(bad);
      await page.getByRole("button", { name: "Save endpoint" }).click();
      await expect.poll(() => message.textContent(), LONG).toBe(
        "Enter an address that starts with http:// or https://, such as https://api.example.com/v1.",
      );
      await expect(bridge.invoke("store_credential", { key: "cloud_api_base_url", value: bad })).rejects.toThrow(
        "must be an http:// or https:// address",
      );
    }
    expect(calls.of("store_credential")).toEqual([]);
    await page.getByLabel("Base URL").fill("http://127.0.0.1:1235/v1");
    await page.getByRole("button", { name: "Save endpoint" }).click();
    await expect.poll(() => message.textContent(), LONG).toBe("Custom endpoint saved.");
    expect(await bridge.invoke("get_credential", { key: "cloud_api_base_url" })).toBe("http://127.0.0.1:1235/v1");
  });

  it("without speech recognition the dictation box is disabled and unchecked; the stored flag stays", async () => {
    const bridge = keep(await startBridge());
    const app = keep(await openApp(browser(), bridge, { storage: { zolv_voice_input: "true" } }));
    const { page } = app;
    await page.evaluate(() => {
      const w = window as unknown as Record<string, unknown>;
      delete w.SpeechRecognition;
      delete w.webkitSpeechRecognition;
    });
    await openSettings(page);
    const box = page.getByLabel(/Enable microphone dictation/);
    expect(await page.locator("label", { has: box }).textContent()).toContain("(not supported in this WebView)");
    expect(await box.isDisabled()).toBe(true);
    expect(await box.isChecked()).toBe(false);
    expect(await page.evaluate(() => localStorage.getItem("zolv_voice_input"))).toBe("true");
  });
});

describe("permissions and about", () => {
  it("shows the Linux line, and Trigger admin prompt runs the test command through the elevation prompt", async () => {
    // The bridge finds pkexec on its search path: a fake one that logs and runs the command.
    const bin = scratchDir();
    symlinkSync(FAKE_PKEXEC, join(bin, "pkexec"));
    const log = join(bin, "pkexec.log");
    const bridge = keep(await startBridge({ env: { PATH: `${bin}:${process.env.PATH}`, FAKE_PKEXEC_LOG: log } }));
    const app = keep(await openApp(browser(), bridge));
    const { page } = app;
    await openSettings(page);
    const section = page.locator(".settings-section", { hasText: "Permissions" });
    expect(await section.textContent()).toContain(
      "Linux needs no accessibility permission for the automation tools; use your system settings if they need extra access.",
    );
    const alert = new Promise<string>((resolve) =>
      page.once("dialog", (d) => {
        resolve(d.message());
        void d.accept();
      }),
    );
    await section.getByRole("button", { name: "Trigger admin prompt" }).click();
    expect((await alert).trim()).toBe("Elevation Successful: Success");
    expect(readFileSync(log, "utf8").split("\0").filter(Boolean)).toContain("Success");
    await page.locator(".settings-scroll").evaluate((el) => el.scrollTo(0, el.scrollHeight));
    expect(await page.locator(".settings-footer").textContent()).toBe(`Tavrin v${version} · Theme: light`);
    await shot(page, "settings-bottom");
    await page.getByRole("button", { name: "Open knowledge library" }).click();
    await page.locator(".knowledge-panel").waitFor();
    expect(await page.locator(".settings-pane").count()).toBe(0);
  });
});

describe("knowledge panel", () => {
  const openKnowledge = async (page: Page) => {
    await page.getByRole("button", { name: "Knowledge and skills" }).first().click();
    await page.locator(".knowledge-path").waitFor();
  };
  const tab = (page: Page, name: string) => page.getByRole("tab", { name: new RegExp(name) });

  it("lists the starter packs; installing one from Uploads switches to Skills and lists its files", async () => {
    const bridge = keep(await startBridge());
    const app = keep(await openApp(browser(), bridge));
    const { page } = app;
    await openKnowledge(page);
    const packs = page.locator(".knowledge-pack-item");
    await expect.poll(() => packs.count()).toBeGreaterThan(0);
    expect(await page.locator(".knowledge-path").textContent()).toBe("tavrin/knowledge");
    await shot(page, "knowledge-packs");
    await tab(page, "Uploads").click();
    await expect.poll(() => tab(page, "Uploads").getAttribute("aria-selected")).toBe("true");
    const pack = packs.filter({ hasText: "Git" });
    const count = Number((await pack.textContent())!.match(/(\d+) skills/)![1]);
    await pack.getByRole("button", { name: "Install" }).click();
    await expect.poll(() => tab(page, "Skills").getAttribute("aria-selected")).toBe("true");
    await expect.poll(() => page.locator(".knowledge-item").count()).toBe(count);
    expect(await page.locator(".knowledge-item .knowledge-muted").first().textContent()).toMatch(/^\d+\.\d KB · skills$/);
    await shot(page, "knowledge-installed");
  });

  it("imports two picked files under agents, calls nothing for a cancelled picker, removes without asking", async () => {
    const a = join(scratchDir(), "brief.md");
    const b = join(scratchDir(), "notes.txt");
    writeFileSync(a, "# Brief\n");
    writeFileSync(b, "x".repeat(1536));
    const bridge = keep(await startBridge({ dialogs: [[], [a, b]] }));
    const app = keep(await openApp(browser(), bridge));
    const { page } = app;
    await openKnowledge(page);
    const refreshed = Promise.all(
      ["list_knowledge_files", "get_knowledge_root"].map((c) => page.waitForResponse((r) => r.url().includes(`/ipc/${c}`))),
    );
    await tab(page, "Agent knowledge").click();
    await refreshed;
    const calls = recordCalls(page);
    await page.getByRole("button", { name: "Add files" }).click(); // the queued cancel
    await expect.poll(() => calls.names()).toEqual(["shell:dialog.open"]);
    await calls.answers();
    await page.waitForTimeout(200); // what is checked: nothing follows a cancel
    expect(calls.names()).toEqual(["shell:dialog.open"]);
    expect(await page.locator(".onboarding-error").count()).toBe(0);
    await page.getByRole("button", { name: "Add files" }).click();
    await expect.poll(() => page.locator(".knowledge-item").count()).toBe(2);
    expect(calls.of("import_knowledge_files")).toEqual([{ sourcePaths: [a, b], category: "agents" }]);
    expect(await page.locator(".knowledge-item").allTextContents()).toEqual([
      expect.stringContaining("agents"),
      expect.stringContaining("agents"),
    ]);
    expect(await page.getByText("1.5 KB · agents").count()).toBe(1);
    await page.getByRole("button", { name: "Remove brief.md" }).click();
    await expect.poll(() => page.locator(".knowledge-item").count()).toBe(1);
    expect(await page.getByRole("dialog").count()).toBe(0);
    expect(app.errors).toEqual([]);
  });
});
