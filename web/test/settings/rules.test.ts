import { describe, expect, it } from "vitest";
import { badgeText, CLOUD_KEY_SLOT, keyStatusFrom } from "../../src/settings/apiKeys";
import { flagArgs, plannerArgs } from "../../src/settings/agentSettings";
import { isWebUrl, matchPreset, normalizeBaseUrl } from "../../src/settings/cloudEndpoint";
import { checkStatusText } from "../../src/settings/updates";
import type { AgentSettingsDto, CloudApiKeySource } from "../../src/common/ipc/types";

describe("key status", () => {
  const env = (configured: boolean, path: string | null = null) => ({
    deepseek_configured: configured,
    env_path: path,
    cloud_base_url_from_env: false,
  });
  it.each<[string, boolean, string | null, CloudApiKeySource, boolean, Partial<ReturnType<typeof keyStatusFrom>>, string]>([
    ["env key, with its .env file", true, "/p/.env", "env", false, { configured: true, source: "env", envPath: "/p/.env", lockedByEnv: true }, "Set (from .env)"],
    ["env key wins over a keychain key", true, null, "env", true, { configured: true, source: "env", lockedByEnv: true }, "Set (from .env)"],
    ["the back end's source alone says env", false, null, "env", false, { configured: true, source: "env", lockedByEnv: false }, "Set (from .env)"],
    ["keychain only", false, null, "keychain", true, { configured: true, source: "keychain", lockedByEnv: false }, "Set (keychain)"],
    ["keychain seen by has_credential only", false, null, "none", true, { configured: true, source: "keychain" }, "Set (keychain)"],
    ["nothing", false, null, "none", false, { configured: false, source: "none", envPath: null, lockedByEnv: false }, "Not set"],
  ])("%s", (_n, configured, path, source, inKeychain, want, badge) => {
    const s = keyStatusFrom(CLOUD_KEY_SLOT, env(configured, path), source, inKeychain);
    expect(s).toMatchObject(want);
    expect(badgeText(s)).toBe(badge);
  });

  it("a configured key of unknown source reads plain Set", () => {
    expect(badgeText({ slot: CLOUD_KEY_SLOT, configured: true, source: "none", envPath: null, lockedByEnv: false })).toBe("Set");
  });
});

describe("endpoint presets", () => {
  it.each([
    ["https://api.deepseek.com", "deepseek"],
    ["https://api.deepseek.com/", "deepseek"],
    ["  https://api.openai.com/v1///  ", "openai"],
    ["https://api.groq.com/openai/v1", "groq"],
    ["http://127.0.0.1:1234/v1/", "lmstudio"],
    ["https://api.openai.com", null],
    ["HTTPS://API.DEEPSEEK.COM", null],
    ["", null],
  ])("%j matches %s", (url, id) => {
    expect(matchPreset(url)?.id ?? null).toBe(id);
  });

  it("a saved base URL loses blanks and every trailing slash", () => {
    expect(normalizeBaseUrl("  https://x.test/v1/// ")).toBe("https://x.test/v1");
    expect(normalizeBaseUrl("   ")).toBe("");
    expect(normalizeBaseUrl("///")).toBe("");
  });

  it.each([
    ["https://api.example.com/v1", true],
    ["  HTTP://127.0.0.1:1234/v1/ ", true],
    ["not a url at all", false],
    ["file:///etc", false],
    ["ftp://example.com/v1", false],
    ["javascript:alert(1)", false],
    ["https://", false],
    ["", false],
  ])("%j is a web address: %s", (url, ok) => {
    expect(isWebUrl(url)).toBe(ok);
  });
});

describe("agent settings changes", () => {
  const settings = {
    commandPlannerEnabled: true,
    commandPlannerModel: "stored-model",
    commandPlannerUseChatLocalModel: true,
    commandPlannerGgufPath: "/stored.gguf",
    useGgufForLocalChat: false,
    sandboxShellInYolo: true,
  } as AgentSettingsDto;

  it("a planner change fills the values not given from the settings and the fields", () => {
    expect(plannerArgs(settings, "typed-model", "/typed.gguf", { model: "new" })).toEqual({
      enabled: true,
      model: "new",
      useChatLocalModel: true,
      ggufPath: "/typed.gguf",
    });
    expect(plannerArgs(settings, "typed-model", "", { enabled: false })).toEqual({
      enabled: false,
      model: "typed-model",
      useChatLocalModel: true,
      ggufPath: "",
    });
  });

  it("a flag change keeps the other flag", () => {
    expect(flagArgs(settings, { useGgufForLocalChat: true })).toEqual({ useGgufForLocalChat: true, sandboxShellInYolo: true });
    expect(flagArgs(settings, { sandboxShellInYolo: false })).toEqual({ useGgufForLocalChat: false, sandboxShellInYolo: false });
  });
});

describe("update status", () => {
  const result = { currentVersion: "0.2.0-beta.1", notes: null, date: null, channel: "beta" };
  it.each([
    [{ ...result, available: false, version: null }, "beta", "You're on the latest beta build (v 0.2.0-beta.1)."],
    [{ ...result, available: true, version: "0.3.0" }, "stable", "Update available: v 0.3.0"],
    [{ ...result, available: true, version: null }, "stable", "Update available: v ?"],
  ] as const)("%j on %s", (r, channel, text) => {
    expect(checkStatusText(r, channel)).toBe(text);
  });
});
