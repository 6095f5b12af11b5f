// Onboarding, API keys and the cloud endpoint against the bridge and the private test
// keyring of scripts/test-session. Every test here shares that one keyring, so they stay
// in this file (run in order) and each starts by clearing the application's entries.
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { beforeEach, describe, expect, it } from "vitest";
import { openSettings, recordCalls, useCleanup } from "./helpers";
import { openApp, shot, startBridge, testKeyringBus, useBrowser } from "./fixture";

const SERVICE = "com.tavrinstudio.tavrin";
const ACCOUNTS = ["llm_api_key", "ollama_url", "cloud_api_base_url"];

function secretTool(args: string[], input?: string): string {
  const env = { ...process.env, DBUS_SESSION_BUS_ADDRESS: testKeyringBus() };
  try {
    return execFileSync("secret-tool", args, { env, input, encoding: "utf8" });
  } catch {
    return ""; // lookup of a missing entry exits non-zero
  }
}
const lookup = (account: string) => secretTool(["lookup", "service", SERVICE, "account", account]);
const storeSecret = (account: string, value: string) =>
  secretTool(["store", "--label", `Tavrin ${account}`, "service", SERVICE, "account", account], value);

/** All text the page holds in its DOM, field values included. */
const pageText = (page: Page) =>
  page.evaluate(
    () =>
      document.documentElement.outerHTML +
      [...document.querySelectorAll("input, textarea, select")].map((el) => (el as HTMLInputElement).value).join("\n"),
  );

const browser = useBrowser();
const keep = useCleanup();
beforeEach(() => {
  for (const a of ACCOUNTS) secretTool(["clear", "service", SERVICE, "account", a]);
});

describe("onboarding and the cloud key", () => {
  it("asks for a key, stores a pasted one in the keyring only, and Remove clears it", async () => {
    const bridge = keep(await startBridge({ keyring: true }));
    const app = keep(await openApp(browser(), bridge, { storage: { zolv_onboarding_complete: null } }));
    const { page } = app;
    const calls = recordCalls(page);
    const wizard = page.getByRole("dialog", { name: "Welcome to Tavrin" });
    await wizard.waitFor();
    await shot(page, "onboarding-step1");
    await page.getByRole("button", { name: "Continue" }).click();
    await page.getByRole("button", { name: "Get started" }).click();
    await page.getByText("Enter your API key or add OPENAI_API_KEY / DeepSeek_API_KEY to .env").waitFor();
    expect(calls.names().filter((n) => n.startsWith("store_") || n === "append_user_preference")).toEqual([]);
    expect(await page.evaluate(() => Object.keys(localStorage).filter((k) => k !== "zolv_theme").sort())).toEqual([
      "zolv_model",
    ]); // the start-up repair of the cloud model, nothing of the wizard's
    expect(lookup("llm_api_key")).toBe("");

    const key = "sk-e2e-4f1c9d2a7b";
    const field = page.getByLabel("API key");
    expect(await field.getAttribute("type")).toBe("password");
    await field.fill(`  ${key}  `);
    await shot(page, "onboarding-step2-cloud");
    await page.getByRole("button", { name: "Get started" }).click();
    await wizard.waitFor({ state: "detached" });
    expect(lookup("llm_api_key")).toBe(key);
    expect(await page.evaluate(() => localStorage.getItem("zolv_onboarding_complete"))).toBe("true");

    await openSettings(page);
    const badge = page.locator(".api-key-badge");
    await expect.poll(() => badge.textContent()).toBe("Set (keychain)");
    await shot(page, "settings-keys-set");
    expect(await pageText(page)).not.toContain(key);
    // No answer of the back end carried the key back to the page.
    expect((await calls.answers()).filter((a) => a.includes(key))).toEqual([]);
    expect(calls.of("get_credential").map((a) => a.key)).not.toContain("llm_api_key");

    await page.getByRole("button", { name: "Remove" }).click();
    await expect.poll(() => badge.textContent()).toBe("Not set");
    expect(lookup("llm_api_key")).toBe("");
    expect(await page.getByRole("button", { name: "Add key" }).count()).toBe(1);
    expect(app.errors).toEqual([]);
  });

  it("Escape with the key dialog open over settings closes the dialog only, and drops what was typed", async () => {
    const bridge = keep(await startBridge({ keyring: true }));
    const app = keep(await openApp(browser(), bridge));
    const { page } = app;
    await openSettings(page);
    await page.getByRole("button", { name: "Add key" }).click();
    const dialog = page.getByRole("dialog", { name: "Add Cloud LLM API" });
    await dialog.waitFor();
    await page.getByLabel("New key").fill("sk-half-typed-secret");
    await shot(page, "settings-key-dialog");
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    expect(await page.locator(".settings-pane").count()).toBe(1);
    expect(await pageText(page)).not.toContain("sk-half-typed-secret");
    await page.keyboard.press("Escape");
    await page.locator(".settings-pane").waitFor({ state: "detached" });
    expect(lookup("llm_api_key")).toBe("");
  });

  it("local: Escape hides the wizard without completing it; an address with blanks is stored trimmed", async () => {
    const bridge = keep(await startBridge({ keyring: true }));
    const app = keep(await openApp(browser(), bridge, { storage: { zolv_onboarding_complete: null } }));
    const { page } = app;
    const wizard = page.getByRole("dialog", { name: "Welcome to Tavrin" });
    await wizard.waitFor();
    await page.keyboard.press("Escape");
    await wizard.waitFor({ state: "detached" });
    expect(await page.evaluate(() => localStorage.getItem("zolv_onboarding_complete"))).toBeNull();
    await page.reload();
    await wizard.waitFor(); // still no model configured: it shows again

    await page.getByRole("button", { name: /Local model/ }).click();
    await page.getByRole("button", { name: "Continue" }).click();
    await page.getByLabel("Ollama server URL").fill("  http://127.0.0.1:11434  ");
    await page.getByLabel("Model name").fill("qwen2.5-coder");
    await shot(page, "onboarding-step2-local");
    await page.getByRole("button", { name: "Get started" }).click();
    await wizard.waitFor({ state: "detached" });
    expect(lookup("ollama_url")).toBe("http://127.0.0.1:11434");
    expect(
      await page.evaluate(() => [localStorage.getItem("zolv_provider"), localStorage.getItem("zolv_local_model")]),
    ).toEqual(["local", "qwen2.5-coder"]);
    await openSettings(page);
    expect(await page.getByLabel("Provider").first().inputValue()).toBe("local");
    expect(await page.getByLabel("Ollama URL").inputValue()).toBe("http://127.0.0.1:11434");
  });
});

describe("cloud endpoint", () => {
  it("a stored preset URL with a trailing slash selects the preset; a typed model leaves one note", async () => {
    storeSecret("llm_api_key", "sk-endpoint-test");
    storeSecret("cloud_api_base_url", "https://api.openai.com/v1/");
    const bridge = keep(await startBridge({ keyring: true }));
    const app = keep(await openApp(browser(), bridge));
    const { page } = app;
    await openSettings(page);
    const endpoint = page.locator("#settings-endpoint");
    await expect.poll(() => endpoint.inputValue()).toBe("openai");
    expect(await page.locator(".settings-section", { hasText: "Cloud API endpoint" }).textContent()).toContain(
      "Active: https://api.openai.com/v1 (enter model name manually below)",
    );
    // A custom endpoint: the model is free text, saved once the typing settles.
    const model = page.locator("#settings-cloud-model");
    expect(await model.evaluate((el) => el.tagName)).toBe("INPUT");
    await model.click();
    // Six key strokes in one burst: typed through the keyboard, a loaded machine can leave a
    // pause longer than the settle time between two keys, which a person typing never does.
    await model.evaluate((el: HTMLInputElement) => {
      el.value = "";
      for (const ch of "gpt-4o") {
        el.value += ch;
        el.dispatchEvent(new InputEvent("input", { bubbles: true, data: ch, inputType: "insertText" }));
      }
    });
    await page.keyboard.press("Tab");
    const notesFile = join(bridge.dataDir, "knowledge/preferences/user-preferences.md");
    await expect.poll(() => existsSync(notesFile) && readFileSync(notesFile, "utf8").includes("gpt-4o")).toBe(true);
    await page.waitForTimeout(600); // what is checked: no later write of a partial name follows
    const notes = readFileSync(notesFile, "utf8").split("\n").filter((l) => l.startsWith("Cloud model:"));
    expect(notes).toEqual(["Cloud model: gpt-4o"]);
    expect(await page.evaluate(() => localStorage.getItem("zolv_model"))).toBe("gpt-4o");
    await shot(page, "settings-endpoint-preset");
  });

  it("Custom URL calls nothing until Save endpoint, which stores the URL without trailing slashes", async () => {
    const bridge = keep(await startBridge({ keyring: true }));
    const app = keep(await openApp(browser(), bridge));
    const { page } = app;
    await openSettings(page);
    const endpoint = page.locator("#settings-endpoint");
    await expect.poll(() => endpoint.inputValue()).toBe("deepseek");
    const calls = recordCalls(page);
    await endpoint.selectOption("custom");
    const field = page.getByLabel("Base URL");
    await field.fill("https://llm.example.test/v1///");
    expect(calls.names()).toEqual([]);
    await page.getByRole("button", { name: "Save endpoint" }).click();
    await page.getByText("Custom endpoint saved.").waitFor();
    expect(calls.of("store_credential")).toEqual([{ key: "cloud_api_base_url", value: "https://llm.example.test/v1" }]);
    expect(lookup("cloud_api_base_url")).toBe("https://llm.example.test/v1");
    expect(await page.locator(".settings-section", { hasText: "Cloud API endpoint" }).textContent()).toContain(
      "Active: https://llm.example.test/v1",
    );
    await endpoint.selectOption("deepseek");
    await page.getByText("Endpoint set to DeepSeek.").waitFor();
    expect(lookup("cloud_api_base_url")).toBe("https://api.deepseek.com");
  });
});
