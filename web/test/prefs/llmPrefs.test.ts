import { describe, expect, it } from "vitest";
import { computeLlmAvailability, CUSTOM_CLOUD_MODELS, DEFAULT_CLOUD_MODELS, fallbackProvider, headerModelValue, NO_AVAILABILITY, OLLAMA_MODELS, pickCloudModel, withShownModel } from "../../src/prefs/llmPrefs";
import type { Invoke } from "../../src/common/ipc/commands";
import { agentSettings, scripted } from "../support/scripted";

function backend(o: {
  envKey?: boolean;
  keychainKey?: boolean | "fail";
  ollama?: string | "fail";
  defaultService?: boolean;
  gguf?: { flag: boolean; path: string; available: boolean } | "fail";
}): Invoke {
  return scripted({
    get_env_llm_config: () => ({ deepseek_configured: Boolean(o.envKey), env_path: null, cloud_base_url_from_env: false }),
    has_credential: () => {
      if (o.keychainKey === "fail") throw new Error("Keychain locked");
      return Boolean(o.keychainKey);
    },
    get_credential: () => {
      if (o.ollama === "fail") throw new Error("Keychain locked");
      return o.ollama ?? "";
    },
    // As the back end answers: a key in the environment or a readable one in the keychain.
    get_cloud_api_config: () => ({ baseUrl: "", isDefaultDeepseek: o.defaultService !== false, apiKeyConfigured: Boolean(o.envKey) || o.keychainKey === true, baseUrlFromEnv: false }),
    get_agent_settings: () => {
      if (o.gguf === "fail") throw new Error("x");
      return agentSettings({ useGgufForLocalChat: o.gguf?.flag ?? false, commandPlannerGgufPath: o.gguf?.path ?? "" });
    },
    embedded_llm_status: () => ({ available: o.gguf !== "fail" && Boolean(o.gguf?.available), loaded: false, modelPath: null, message: "" }),
  }).invoke;
}

describe("availability", () => {
  it.each([
    ["nothing configured", {}, undefined, { cloudConfigured: false, localConfigured: false, cloud: 0, local: 0 }],
    ["a key in the environment", { envKey: true }, undefined, { cloudConfigured: true, cloud: 2, custom: false }],
    ["a key in the keychain, custom endpoint", { keychainKey: true, defaultService: false }, undefined, { cloudConfigured: true, cloud: 3, custom: true }],
    ["a failing keychain counts as no key", { keychainKey: "fail" as const }, undefined, { cloudConfigured: false }],
    ["a stored Ollama address", { ollama: "http://127.0.0.1:11434" }, undefined, { localConfigured: true, local: 4 }],
    ["a blank given address beats the stored one", { ollama: "http://h:1" }, "   ", { localConfigured: false, local: 0 }],
    ["the embedded engine first", { ollama: "x", gguf: { flag: true, path: "/m.gguf", available: true } }, undefined, { local: 5, first: "embedded-gguf" }],
    ["the engine without a path", { gguf: { flag: true, path: " ", available: true } }, undefined, { localConfigured: false }],
    ["a failing settings read", { gguf: "fail" as const }, undefined, { localConfigured: false }],
  ])("%s", async (_n, o, given, want) => {
    const a = await computeLlmAvailability(backend(o), given);
    if ("cloudConfigured" in want) expect(a.cloudConfigured).toBe(want.cloudConfigured);
    if ("localConfigured" in want) expect(a.localConfigured).toBe(want.localConfigured);
    if ("cloud" in want) expect(a.cloudModels).toHaveLength(want.cloud as number);
    if ("local" in want) expect(a.localModels).toHaveLength(want.local as number);
    if ("custom" in want) expect(a.cloudUsesCustomEndpoint).toBe(want.custom);
    if ("first" in want) expect(a.localModels[0].value).toBe(want.first);
  });
});

describe("fallbackProvider", () => {
  const cloud = { ...NO_AVAILABILITY, cloudConfigured: true, cloudModels: DEFAULT_CLOUD_MODELS };
  const local = { ...NO_AVAILABILITY, localConfigured: true, localModels: OLLAMA_MODELS };
  const both = { ...cloud, localConfigured: true, localModels: OLLAMA_MODELS };
  it.each([
    ["cloud without a key falls back to a configured local server", "cloud", local, "local"],
    ["local without a server falls back to a configured cloud", "local", cloud, "cloud"],
    ["a configured provider stays", "cloud", both, null],
    ["a configured local provider stays", "local", both, null],
    ["nothing configured: the choice stays", "cloud", NO_AVAILABILITY, null],
  ] as const)("%s", (_n, current, availability, expected) => {
    expect(fallbackProvider(current, availability)).toBe(expected);
  });
});

describe("pickCloudModel", () => {
  it.each([
    ["a listed model stays", "deepseek-reasoner", DEFAULT_CLOUD_MODELS, false, "deepseek-reasoner"],
    ["an unlisted one on the default service", "gpt-4o", DEFAULT_CLOUD_MODELS, false, "deepseek-chat"],
    ["any typed name on a custom endpoint", "my-model", CUSTOM_CLOUD_MODELS, true, "my-model"],
    ["blank takes the first", "  ", CUSTOM_CLOUD_MODELS, true, "gpt-4o-mini"],
    ["no list at all", "", [], false, "deepseek-chat"],
  ])("%s", (_n, wanted, list, custom, expected) => {
    expect(pickCloudModel(wanted, list, custom)).toBe(expected);
  });
});

describe("headerModelValue", () => {
  const a = { ...NO_AVAILABILITY, cloudModels: DEFAULT_CLOUD_MODELS, localModels: [{ value: "llama3", label: "llama3" }] };
  it.each([
    ["cloud", "deepseek-reasoner", "x", a, "deepseek-reasoner"],
    ["cloud", "gpt-4o", "x", a, "deepseek-chat"],
    ["local", "x", "llama3", a, "llama3"],
    ["local", "x", "mistral", a, "mistral"], // the local server takes any name, and is sent it
    ["local", "x", "  ", a, "llama3"],
    ["cloud", "my-own-model", "x", { ...a, cloudModels: CUSTOM_CLOUD_MODELS, cloudUsesCustomEndpoint: true }, "my-own-model"],
    ["cloud", "deepseek-chat", "x", NO_AVAILABILITY, ""],
  ] as const)("%s %s/%s", (p, cloud, local, avail, expected) => {
    expect(headerModelValue(p, cloud, local, avail)).toBe(expected);
  });
});

describe("withShownModel", () => {
  it.each([
    ["a listed model keeps the list", "gpt-4o", ["gpt-4o-mini", "gpt-4o", "llama-3.3-70b-versatile"]],
    ["an unlisted one comes first", "my-own-model", ["my-own-model", "gpt-4o-mini", "gpt-4o", "llama-3.3-70b-versatile"]],
    ["nothing shown adds nothing", "", ["gpt-4o-mini", "gpt-4o", "llama-3.3-70b-versatile"]],
  ])("%s", (_n, shown, values) => {
    expect(withShownModel(CUSTOM_CLOUD_MODELS, shown).map((m) => m.value)).toEqual(values);
  });
});
