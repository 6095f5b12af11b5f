// @vitest-environment happy-dom
import { act, renderHook } from "@testing-library/preact";
import { beforeEach, describe, expect, it } from "vitest";
import { useLlmPrefs } from "../../src/prefs/useLlmPrefs";
import { fakeBridge, type Handlers } from "../support/fakeBridge";
import { agentSettings } from "../support/scripted";

function handlersFor(o: { keychainKey?: boolean; ollama?: string; llmConfigured?: boolean; defaultService?: boolean }): Handlers {
  return {
    get_env_llm_config: () => ({ deepseek_configured: false, env_path: null, cloud_base_url_from_env: false }),
    has_credential: () => Boolean(o.keychainKey),
    get_credential: () => o.ollama ?? "",
    get_cloud_api_config: () => ({ baseUrl: "", isDefaultDeepseek: o.defaultService !== false, apiKeyConfigured: Boolean(o.keychainKey), baseUrlFromEnv: false }),
    get_agent_settings: () => agentSettings(),
    embedded_llm_status: () => ({ available: false, loaded: false, modelPath: null, message: "not built" }),
    has_llm_configured: () => Boolean(o.llmConfigured),
    append_user_preference: () => null,
    store_credential: () => null,
  };
}

function backend(o: Parameters<typeof handlersFor>[0]) {
  return fakeBridge(handlersFor(o));
}

async function loaded() {
  const hook = renderHook(() => useLlmPrefs());
  await act(async () => {
    await hook.result.current.initLlmPrefs();
  });
  return hook.result;
}

describe("provider and model preferences", () => {
  beforeEach(() => localStorage.clear());

  it("a stored local provider without any local model but a cloud key starts as cloud and stores it", async () => {
    backend({ keychainKey: true, llmConfigured: true });
    localStorage.setItem("zolv_provider", "local");
    const prefs = await loaded();
    expect(prefs.current.apiType).toBe("cloud");
    expect(localStorage.getItem("zolv_provider")).toBe("cloud");
    expect(prefs.current.prefsLoaded).toBe(true);
    expect(prefs.current.showOnboarding).toBe(false);
  });

  it("repairs a stored cloud model the default service does not offer, keeps it on a custom endpoint", async () => {
    localStorage.setItem("zolv_model", "gpt-4o");
    backend({ keychainKey: true });
    expect((await loaded()).current.selectedModel).toBe("deepseek-chat");
    localStorage.setItem("zolv_model", "gpt-4o");
    backend({ keychainKey: true, defaultService: false });
    expect((await loaded()).current.selectedModel).toBe("gpt-4o");
  });

  it("shows onboarding when nothing is configured and onboarding was not completed", async () => {
    backend({});
    expect((await loaded()).current.showOnboarding).toBe(true);
    localStorage.setItem("zolv_onboarding_complete", "true");
    expect((await loaded()).current.showOnboarding).toBe(false);
  });

  it("ignores a provider that is not configured and writes no note", async () => {
    const bridge = backend({ keychainKey: true });
    const prefs = await loaded();
    act(() => prefs.current.handleProviderChange("local"));
    expect(prefs.current.apiType).toBe("cloud");
    expect(bridge.names()).not.toContain("append_user_preference");
    act(() => prefs.current.handleModelChange("deepseek-reasoner"));
    expect(prefs.current.headerModelValue).toBe("deepseek-reasoner");
    expect(bridge.calls.at(-1)).toEqual(["append_user_preference", { note: "Cloud model: deepseek-reasoner", source: "settings" }]);
  });

  it("the start-up asks the back end in one round trip: every call goes out before any answer, each once", async () => {
    let answer = () => undefined as void;
    const held = new Promise<void>((resolve) => (answer = resolve));
    const handlers = Object.entries(handlersFor({ keychainKey: true, llmConfigured: true })).map(([cmd, h]) => [
      cmd,
      async (args: never) => {
        await held;
        return (h as (a: never) => unknown)(args);
      },
    ]);
    const bridge = fakeBridge(Object.fromEntries(handlers) as Handlers);
    const hook = renderHook(() => useLlmPrefs());
    let started: Promise<unknown> = Promise.resolve();
    act(() => {
      started = hook.result.current.initLlmPrefs();
    });
    for (let i = 0; i < 10; i++) await Promise.resolve();
    const firstRound = [...bridge.names()].sort();
    expect(firstRound).toEqual(["get_agent_settings", "get_cloud_api_config", "get_credential", "get_env_llm_config", "has_llm_configured"]);
    await act(async () => {
      answer();
      await started;
    });
    expect(bridge.names()).toHaveLength(firstRound.length);
    expect(hook.result.current.prefsLoaded).toBe(true);
    expect(hook.result.current.llmAvailability.cloudConfigured).toBe(true);
  });

  it("a saved Ollama address makes local available", async () => {
    const bridge = backend({});
    const prefs = await loaded();
    await act(() => prefs.current.saveOllamaUrl("http://127.0.0.1:11434"));
    expect(bridge.calls).toContainEqual(["store_credential", { key: "ollama_url", value: "http://127.0.0.1:11434" }]);
    expect(prefs.current.llmAvailability.localConfigured).toBe(true);
    expect(prefs.current.apiType).toBe("local");
  });
});
