// The provider and model preferences of the page: loaded once at start-up (which also
// decides whether onboarding shows), repaired whenever the availability changes, and
// changed by the user in the composer, in settings and by onboarding. Choices are kept in
// local storage and noted in the knowledge store's user preferences.
import { useCallback, useMemo, useState } from "preact/hooks";
import { invoke } from "../common/ipc/bridge";
import { useLatest } from "../common/useLatest";
import { appendUserPreference } from "../knowledge/knowledgeClient";
import { KEYS, readCloudModel, readFlag, readKey, readLocalModel, readProvider, writeKey } from "../common/storageKeys";
import {
  availabilityCalls,
  computeLlmAvailability,
  DEFAULT_OLLAMA_URL,
  EMBEDDED_MODEL,
  fallbackProvider,
  headerModelValue,
  NO_AVAILABILITY,
  pickCloudModel,
  storedOllamaUrl,
  type LlmAvailability,
  type Provider,
} from "./llmPrefs";

export interface OnboardingResult {
  provider: Provider;
  ollamaUrl: string;
  cloudModel: string;
  localModel: string;
}

export interface LlmPrefs {
  apiType: Provider;
  selectedModel: string;
  localModel: string;
  ollamaUrl: string;
  llmAvailability: LlmAvailability;
  showOnboarding: boolean;
  prefsLoaded: boolean;
  headerModelValue: string;
  initLlmPrefs: () => Promise<LlmAvailability>;
  refreshLlmAvailability: (ollamaUrl?: string) => Promise<LlmAvailability>;
  saveOllamaUrl: (url: string) => Promise<void>;
  handleProviderChange: (provider: string) => void;
  handleModelChange: (model: string) => void;
  applyOnboardingResult: (result: OnboardingResult) => Promise<void>;
  setApiType: (p: Provider) => void;
  setOllamaUrl: (url: string) => void;
  setSelectedModel: (m: string) => void;
  setLocalModel: (m: string) => void;
  setShowOnboarding: (show: boolean) => void;
}

function note(text: string): void {
  appendUserPreference(text, "settings").catch(() => undefined);
}

export function useLlmPrefs(): LlmPrefs {
  const [apiType, setApiTypeState] = useState<Provider>("cloud");
  const [selectedModel, setSelectedModel] = useState("deepseek-chat");
  const [localModel, setLocalModel] = useState("llama3.2");
  const [ollamaUrl, setOllamaUrl] = useState(DEFAULT_OLLAMA_URL);
  const [llmAvailability, setAvailability] = useState<LlmAvailability>(NO_AVAILABILITY);
  const [showOnboarding, setShowOnboarding] = useState(false);
  const [prefsLoaded, setPrefsLoaded] = useState(false);

  // The latest values, for operations that run after awaits.
  const live = useLatest({ apiType, llmAvailability });

  const setApiType = useCallback((p: Provider) => {
    live.current.apiType = p;
    setApiTypeState(p);
  }, []);
  const storeProvider = useCallback(
    (p: Provider) => {
      setApiType(p);
      writeKey(KEYS.provider, p);
    },
    [setApiType],
  );
  const applyAvailability = (a: LlmAvailability) => {
    live.current.llmAvailability = a;
    setAvailability(a);
  };

  const initLlmPrefs = useCallback(async () => {
    const stored = readProvider();
    setApiType(stored);
    setSelectedModel(readCloudModel());
    setLocalModel(readLocalModel());
    // Every call goes out at once, the availability's too: one round trip.
    const calls = availabilityCalls(invoke);
    const availabilityCall = computeLlmAvailability(invoke, undefined, calls);
    const configuredCall = invoke("has_llm_configured").catch(() => false);
    const env = await calls.env;
    if (env?.deepseek_configured) storeProvider("cloud");
    const address = await calls.stored;
    if (address) setOllamaUrl(address);
    const a = await availabilityCall;
    applyAvailability(a);
    const model = pickCloudModel(readCloudModel(), a.cloudModels, a.cloudUsesCustomEndpoint);
    setSelectedModel(model);
    writeKey(KEYS.model, model);
    const fallback = fallbackProvider(stored, a);
    if (fallback) storeProvider(fallback);
    const configured = await configuredCall;
    if (configured !== true && !readFlag(KEYS.onboardingComplete)) setShowOnboarding(true);
    setPrefsLoaded(true);
    return a;
  }, [setApiType, storeProvider]);

  const refreshLlmAvailability = useCallback(
    async (url?: string) => {
      const address = url ?? (await storedOllamaUrl(invoke));
      const a = await computeLlmAvailability(invoke, address);
      applyAvailability(a);
      const storedModel = readCloudModel();
      const model = pickCloudModel(storedModel, a.cloudModels, a.cloudUsesCustomEndpoint);
      setSelectedModel(model);
      if (model !== readKey(KEYS.model)) writeKey(KEYS.model, model);
      const fallback = fallbackProvider(live.current.apiType, a);
      if (fallback) storeProvider(fallback);
      const storedLocal = readLocalModel();
      if (a.localModels.some((m) => m.value === EMBEDDED_MODEL) && !a.localModels.some((m) => m.value === storedLocal)) {
        setLocalModel(EMBEDDED_MODEL);
        writeKey(KEYS.localModel, EMBEDDED_MODEL);
      }
      return a;
    },
    [storeProvider],
  );

  const saveOllamaUrl = useCallback(
    async (url: string) => {
      setOllamaUrl(url);
      await invoke("store_credential", { key: "ollama_url", value: url });
      await refreshLlmAvailability(url);
    },
    [refreshLlmAvailability],
  );

  const handleProviderChange = useCallback(
    (p: string) => {
      const a = live.current.llmAvailability;
      if (p !== "cloud" && p !== "local") return;
      if ((p === "cloud" && !a.cloudConfigured) || (p === "local" && !a.localConfigured)) return;
      storeProvider(p);
      note(`LLM provider set to ${p}`);
    },
    [storeProvider],
  );

  const handleModelChange = useCallback((m: string) => {
    if (!m) return;
    const { apiType: current, llmAvailability: a } = live.current;
    if (current === "cloud") {
      if (!a.cloudUsesCustomEndpoint && !a.cloudModels.some((o) => o.value === m)) return;
      setSelectedModel(m);
      writeKey(KEYS.model, m);
      note(`Cloud model: ${m}`);
    } else {
      setLocalModel(m);
      writeKey(KEYS.localModel, m);
      note(`Local Ollama model: ${m}`);
    }
  }, []);

  // Only what the chosen path asked for is taken: the other provider's settings stay.
  const applyOnboardingResult = useCallback(
    async (r: OnboardingResult) => {
      setApiType(r.provider);
      writeKey(KEYS.provider, r.provider);
      if (r.provider === "cloud") {
        setSelectedModel(r.cloudModel);
        writeKey(KEYS.model, r.cloudModel);
      } else {
        setOllamaUrl(r.ollamaUrl);
        setLocalModel(r.localModel);
        writeKey(KEYS.localModel, r.localModel);
      }
      setShowOnboarding(false);
      await refreshLlmAvailability(r.provider === "local" ? r.ollamaUrl : undefined);
    },
    [setApiType, refreshLlmAvailability],
  );

  const header = useMemo(
    () => headerModelValue(apiType, selectedModel, localModel, llmAvailability),
    [apiType, selectedModel, localModel, llmAvailability],
  );

  return {
    apiType,
    selectedModel,
    localModel,
    ollamaUrl,
    llmAvailability,
    showOnboarding,
    prefsLoaded,
    headerModelValue: header,
    initLlmPrefs,
    refreshLlmAvailability,
    saveOllamaUrl,
    handleProviderChange,
    handleModelChange,
    applyOnboardingResult,
    setApiType,
    setOllamaUrl,
    setSelectedModel,
    setLocalModel,
    setShowOnboarding,
  };
}
