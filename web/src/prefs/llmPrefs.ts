// Provider and model preferences as data: the offered model lists, the availability of
// the cloud and local back ends (asked of the back end through an injected `invoke`),
// the choice of a valid cloud model and the composer's shown model.
import type { Invoke } from "../common/ipc/commands";
import type { EnvLlmConfig } from "../common/ipc/types";

export type Provider = "cloud" | "local";

export interface ModelOption {
  value: string;
  label: string;
}

export interface LlmAvailability {
  cloudConfigured: boolean;
  localConfigured: boolean;
  cloudModels: ModelOption[];
  localModels: ModelOption[];
  cloudUsesCustomEndpoint: boolean;
}

export const DEFAULT_OLLAMA_URL = "http://127.0.0.1:11434";
export const EMBEDDED_MODEL = "embedded-gguf";

export const DEFAULT_CLOUD_MODELS: ModelOption[] = [
  { value: "deepseek-chat", label: "DeepSeek Chat" },
  { value: "deepseek-reasoner", label: "DeepSeek Reasoner" },
];
export const CUSTOM_CLOUD_MODELS: ModelOption[] = [
  { value: "gpt-4o-mini", label: "gpt-4o-mini" },
  { value: "gpt-4o", label: "gpt-4o" },
  { value: "llama-3.3-70b-versatile", label: "llama-3.3-70b (Groq)" },
];
export const OLLAMA_MODELS: ModelOption[] = ["llama3.2", "llama3", "mistral", "qwen2.5-coder"].map((v) => ({
  value: v,
  label: v,
}));
export const EMBEDDED_OPTION: ModelOption = { value: EMBEDDED_MODEL, label: "Embedded GGUF (local file)" };

export const NO_AVAILABILITY: LlmAvailability = {
  cloudConfigured: false,
  localConfigured: false,
  cloudModels: [],
  localModels: [],
  cloudUsesCustomEndpoint: false,
};

async function orDefault<T>(p: Promise<T>, fallback: T): Promise<T> {
  try {
    return await p;
  } catch {
    return fallback;
  }
}

/** The stored Ollama address (`get_credential` "ollama_url"); a failure reads as empty. */
export function storedOllamaUrl(invoke: Invoke): Promise<string> {
  return orDefault(invoke("get_credential", { key: "ollama_url" }), "").then((v) => v ?? "");
}

async function embeddedAvailable(invoke: Invoke): Promise<boolean> {
  try {
    const settings = await invoke("get_agent_settings");
    if (!settings?.useGgufForLocalChat || !(settings.commandPlannerGgufPath ?? "").trim()) return false;
    const status = await invoke("embedded_llm_status");
    return Boolean(status?.available);
  } catch {
    return false;
  }
}

/** The calls the availability starts with; initLlmPrefs reads their answers too. */
export interface AvailabilityCalls {
  env: Promise<EnvLlmConfig | null>;
  stored: Promise<string>;
}

export function availabilityCalls(invoke: Invoke): AvailabilityCalls {
  return { env: orDefault(invoke("get_env_llm_config"), null), stored: storedOllamaUrl(invoke) };
}

/** What the back end can answer with: the cloud key, the Ollama address (the given one, else
 *  the stored one) and the embedded engine. `calls` are the ones already on their way. */
export async function computeLlmAvailability(
  invoke: Invoke,
  ollamaUrl?: string,
  calls: AvailabilityCalls = availabilityCalls(invoke),
): Promise<LlmAvailability> {
  // The independent calls go out together: one round trip, not one after another.
  const embeddedCall = embeddedAvailable(invoke);
  const configCall = orDefault(invoke("get_cloud_api_config"), null);
  const env = await calls.env;
  // The endpoint's answer says whether a key is set, in the environment or the keychain
  // (a keychain that fails counts as no key), so the key is not looked up a second time.
  const config = await configCall;
  const cloudConfigured = Boolean(env?.deepseek_configured) || config?.apiKeyConfigured === true;
  const stored = await calls.stored;
  const ollamaConfigured = (ollamaUrl ?? stored).trim() !== "";
  const embedded = await embeddedCall;
  const localModels = [...(embedded ? [EMBEDDED_OPTION] : []), ...(ollamaConfigured ? OLLAMA_MODELS : [])];
  let cloudModels: ModelOption[] = [];
  let custom = false;
  if (cloudConfigured) {
    const isDefault = config?.isDefaultDeepseek !== false;
    cloudModels = isDefault ? DEFAULT_CLOUD_MODELS : CUSTOM_CLOUD_MODELS;
    custom = !isDefault;
  }
  return {
    cloudConfigured,
    localConfigured: ollamaConfigured || embedded,
    cloudModels,
    localModels,
    cloudUsesCustomEndpoint: custom,
  };
}

/** The provider to fall back to when `current` is not configured and the other one is;
 *  null when `current` stays. */
export function fallbackProvider(current: Provider, a: LlmAvailability): Provider | null {
  if (current === "cloud" && !a.cloudConfigured && a.localConfigured) return "local";
  if (current === "local" && !a.localConfigured && a.cloudConfigured) return "cloud";
  return null;
}

/** The wanted model when it is not blank and the endpoint is custom or lists it; else the
 *  list's first model; else "deepseek-chat". */
export function pickCloudModel(wanted: string, models: ModelOption[], customEndpoint: boolean): string {
  if (wanted.trim() && (customEndpoint || models.some((m) => m.value === wanted))) return wanted;
  return models[0]?.value ?? "deepseek-chat";
}

/** The model the next request carries: a custom endpoint's cloud model and the local
 *  server's model are free names; otherwise the chosen model when the list offers it, else
 *  the list's first. */
export function headerModelValue(
  apiType: Provider,
  selectedModel: string,
  localModel: string,
  availability: LlmAvailability,
): string {
  const [wanted, list] =
    apiType === "cloud" ? [selectedModel, availability.cloudModels] : [localModel, availability.localModels];
  if (list.some((m) => m.value === wanted)) return wanted;
  if (wanted.trim() && freeModelName(apiType, availability)) return wanted;
  return list[0]?.value ?? "";
}

/** Whether the provider takes any model name: a custom cloud endpoint, a configured local one. */
function freeModelName(apiType: Provider, a: LlmAvailability): boolean {
  return apiType === "cloud" ? a.cloudUsesCustomEndpoint && a.cloudModels.length > 0 : a.localModels.length > 0;
}

/** The options of a model list showing `shown`: the list, with `shown` first when it lacks
 *  it (a name typed for a custom endpoint or the local server), so the list shows what is sent. */
export function withShownModel(list: ModelOption[], shown: string): ModelOption[] {
  if (!shown || list.some((m) => m.value === shown)) return list;
  return [{ value: shown, label: shown }, ...list];
}
