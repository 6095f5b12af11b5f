// Provider and model preferences in Chromium against the bridge and the recording fake
// model server (a custom cloud endpoint): the model the composer and settings show is the
// one the request carries, and running the setup wizard again keeps the other provider's
// settings.
import { describe, expect, it } from "vitest";
import { idle, send, useChatApps } from "./chat";
import { cloudReply, reply, requests } from "./fakeModel";
import { openApp, shot, startBridge, useBrowser } from "./fixture";
import { LONG, openSettings, useCleanup } from "./helpers";

const browser = useBrowser();
const cloudApp = useChatApps(browser);
const keep = useCleanup();
// Two bridge round trips per model call and a wizard run twice: a loaded machine needs time.
const SLOW = 180_000;

describe("the model shown is the model sent", () => {
  it.each([
    ["a name of the default service", "deepseek-chat"],
    ["a name of the user's own", "my-own-model"],
    ["a name of the endpoint's list", "gpt-4o"],
  ])("%s (%s) shows, is sent, and choosing gpt-4o-mini sends that", async (_n, stored) => {
    const { page, model } = await cloudApp({}, { zolv_model: stored });
    const list = page.locator("select.composer-model-select");
    await expect.poll(() => list.inputValue(), LONG).toBe(stored);
    await shot(page, `prefs-shown-${stored}`);
    expect(await list.locator("option").allTextContents()).toEqual(
      expect.arrayContaining([stored === "gpt-4o" ? "gpt-4o" : stored, "gpt-4o-mini", "gpt-4o"]),
    );
    await reply(model, "openai", cloudReply("First."));
    await send(page, "please answer me briefly");
    await page.locator(".msg.assistant", { hasText: "First." }).waitFor();
    await idle(page);
    expect((await requests(model)).map((r) => r.json.model)).toEqual([stored]);

    await list.selectOption("gpt-4o-mini");
    await reply(model, "openai", cloudReply("Second."));
    await send(page, "and once more briefly");
    await page.locator(".msg.assistant", { hasText: "Second." }).waitFor();
    await idle(page);
    expect((await requests(model)).map((r) => r.json.model)).toEqual([stored, "gpt-4o-mini"]);
    expect(await list.inputValue()).toBe("gpt-4o-mini");
    await openSettings(page);
    expect(await page.locator("#settings-cloud-model").inputValue()).toBe("gpt-4o-mini");
  }, SLOW);
});

describe("running the setup wizard again", () => {
  it("starts from the saved address and keeps it when the cloud is chosen", async () => {
    const bridge = keep(await startBridge({ credentials: {}, env: { DEEPSEEK_API_KEY: "sk-env-test" } }));
    const app = keep(await openApp(browser(), bridge));
    const { page } = app;
    const wizard = page.getByRole("dialog", { name: "Welcome to Tavrin" });
    // The wizard opens over settings, which stay open behind it.
    const rerun = async (provider: RegExp) => {
      await page.getByRole("button", { name: "Re-run setup wizard" }).click();
      await wizard.waitFor();
      await wizard.getByRole("button", { name: provider }).click();
      await wizard.getByRole("button", { name: "Continue" }).click();
    };
    await openSettings(page);
    await rerun(/Local model/);
    await page.locator("#onboarding-ollama-url").fill("http://127.0.0.1:47311");
    await page.locator("#onboarding-local-model").fill("mistral");
    await page.getByRole("button", { name: "Get started" }).click();
    await wizard.waitFor({ state: "detached" });
    expect(await bridge.invoke("get_credential", { key: "ollama_url" })).toBe("http://127.0.0.1:47311");

    // Settings now show local; back to the cloud there, then the wizard again.
    const provider = page.locator("#settings-provider");
    await expect.poll(() => provider.inputValue(), LONG).toBe("local");
    await provider.selectOption("cloud");
    await rerun(/Local model/);
    expect(await page.locator("#onboarding-ollama-url").inputValue()).toBe("http://127.0.0.1:47311");
    expect(await page.locator("#onboarding-local-model").inputValue()).toBe("mistral");
    await wizard.getByRole("button", { name: "Back" }).click();
    await wizard.getByRole("button", { name: /Cloud API/ }).click();
    await wizard.getByRole("button", { name: "Continue" }).click();
    await page.getByRole("button", { name: "Get started" }).click();
    await wizard.waitFor({ state: "detached" });

    expect(await bridge.invoke("get_credential", { key: "ollama_url" })).toBe("http://127.0.0.1:47311");
    expect(await page.evaluate(() => [localStorage.getItem("zolv_provider"), localStorage.getItem("zolv_local_model")])).toEqual([
      "cloud",
      "mistral",
    ]);
    await provider.selectOption("local");
    await expect.poll(() => page.locator("#settings-ollama-url").inputValue(), LONG).toBe("http://127.0.0.1:47311");
    expect(await page.locator("#settings-local-model").inputValue()).toBe("mistral");
    await shot(page, "prefs-rerun-wizard");
    expect(app.errors).toEqual([]);
  }, SLOW);
});
