// The first-run wizard: choose a cloud API or a local Ollama server, enter its details,
// store them, and hand the result to the frame. It has no close button and its overlay
// ignores clicks; Escape (handled by the frame) hides it without storing anything. A
// typed key is dropped from the wizard's state as soon as the keychain holds it. It starts
// from the saved address and models, so running it again changes only the chosen path.
import { Lock } from "lucide-preact";
import { useEffect, useRef, useState } from "preact/hooks";
import { PRODUCT_EMOJI, PRODUCT_NAME } from "../common/constants";
import { useFocusTrap } from "../common/focusTrap";
import { Logo } from "../common/Logo";
import { DEFAULT_CLOUD_MODELS, DEFAULT_OLLAMA_URL, pickCloudModel, withShownModel, type Provider } from "../prefs/llmPrefs";
import type { OnboardingResult } from "../prefs/useLlmPrefs";
import { CLOUD_KEY_SLOT, saveKey } from "../settings/apiKeys";
import { getEnvLlmConfig, storeCredential } from "../settings/credentials";
import { failureText } from "../common/failure";
import { fieldText, SecretInput, TextInput } from "../settings/fields";
import { finishOnboarding, missingInput } from "./wizardSteps";

/** The saved values the wizard starts from. */
export interface OnboardingStart {
  ollamaUrl: string;
  cloudModel: string;
  localModel: string;
}

const FIRST_RUN: OnboardingStart = { ollamaUrl: DEFAULT_OLLAMA_URL, cloudModel: "deepseek-chat", localModel: "llama3.2" };

export interface OnboardingProps {
  onComplete: (result: OnboardingResult) => void;
  saved?: OnboardingStart;
}

const PROVIDERS: { id: Provider; emoji: string; title: string; desc: string }[] = [
  { id: "cloud", emoji: PRODUCT_EMOJI, title: "Cloud API", desc: "OpenAI-compatible endpoints" },
  { id: "local", emoji: "🖥️", title: "Local model", desc: "Ollama on your machine" },
];

export function Onboarding({ onComplete, saved = FIRST_RUN }: OnboardingProps) {
  const [step, setStep] = useState<1 | 2>(1);
  const [provider, setProvider] = useState<Provider>("cloud");
  const [apiKey, setApiKey] = useState("");
  const [ollamaUrl, setOllamaUrl] = useState(saved.ollamaUrl);
  const [cloudModel, setCloudModel] = useState(saved.cloudModel);
  const [localModel, setLocalModel] = useState(saved.localModel);
  // A saved model the default list lacks stays an option, so the list shows what is stored.
  const [cloudModels] = useState(() => withShownModel(DEFAULT_CLOUD_MODELS, saved.cloudModel.trim()));
  const [error, setError] = useState("");
  const [saving, setSaving] = useState(false);
  const [keyFromEnv, setKeyFromEnv] = useState(false);
  const card = useRef<HTMLDivElement>(null);
  const firstField = useRef<HTMLInputElement>(null);
  useFocusTrap(card, true);

  useEffect(() => {
    // The desktop screenshot test reads what the window shows from its title.
    if (window.__tavrinProbe) document.title = "Tavrin · onboarding";
    getEnvLlmConfig()
      .then((env) => {
        if (!env?.deepseek_configured) return;
        setCloudModel(pickCloudModel(saved.cloudModel, cloudModels, false));
        setKeyFromEnv(true);
      })
      .catch(() => undefined);
  }, []);

  useEffect(() => {
    if (step === 2) firstField.current?.focus();
  }, [step, provider, keyFromEnv]);

  const getStarted = async () => {
    setError("");
    const values = { provider, apiKey, ollamaUrl, cloudModel, localModel, keyFromEnv };
    const missing = missingInput(values);
    if (missing) {
      setError(missing);
      return;
    }
    setSaving(true);
    try {
      const result = await finishOnboarding(values, {
        setItem: (k, v) => localStorage.setItem(k, v),
        saveKey: (text) => saveKey(CLOUD_KEY_SLOT, text),
        storeCredential,
        keyStored: () => setApiKey(""),
      });
      onComplete(result);
    } catch (e) {
      setError(failureText(e));
    } finally {
      setSaving(false);
    }
  };

  const submit = (e: Event) => {
    e.preventDefault();
    if (step === 1) setStep(2);
    else if (!saving) void getStarted();
  };

  return (
    <div class="modal-overlay onboarding-overlay">
      <div ref={card} class="onboarding-card" role="dialog" aria-modal="true" aria-labelledby="onboarding-title">
        <div class="onboarding-spark">
          <Logo size="lg" />
        </div>
        <h2 id="onboarding-title" class="onboarding-title">
          Welcome to {PRODUCT_NAME}
        </h2>
        <p class="onboarding-subtitle">
          Connect a cloud API (DeepSeek, OpenAI-compatible) or a local Ollama model. Change anytime in Settings.
        </p>
        <form class="onboarding-body" onSubmit={submit}>
          {step === 1 && (
            <div class="provider-cards" role="group" aria-label="Choose provider">
              {PROVIDERS.map((p) => (
                <button
                  key={p.id}
                  type="button"
                  class={`provider-card${provider === p.id ? " selected" : ""}`}
                  aria-pressed={provider === p.id}
                  onClick={() => setProvider(p.id)}
                >
                  <span class="provider-card-emoji" aria-hidden="true">
                    {p.emoji}
                  </span>
                  <span class="provider-card-title">{p.title}</span>
                  <span class="provider-card-desc">{p.desc}</span>
                </button>
              ))}
            </div>
          )}
          {step === 2 && provider === "cloud" && (
            <div class="onboarding-form">
              {keyFromEnv ? (
                <p class="onboarding-hint api-key-env-note">
                  <Lock size={14} aria-hidden="true" />
                  <span>
                    Cloud API key is configured via <code>.env</code>. The value is not shown here.
                  </span>
                </p>
              ) : (
                <>
                  <label for="onboarding-api-key">API key</label>
                  <SecretInput
                    inputRef={firstField}
                    id="onboarding-api-key"
                    placeholder="Paste your cloud API key"
                    value={apiKey}
                    onInput={(e) => setApiKey(fieldText(e))}
                  />
                  <p class="onboarding-hint">
                    Saved to your system keychain. Add or replace keys in Settings → API keys; endpoint in Cloud API.
                  </p>
                </>
              )}
              <label for="onboarding-cloud-model">Default model</label>
              <select
                id="onboarding-cloud-model"
                class="settings-select"
                value={cloudModel}
                onChange={(e) => setCloudModel((e.currentTarget as HTMLSelectElement).value)}
              >
                {cloudModels.map((m) => (
                  <option key={m.value} value={m.value}>
                    {m.label}
                  </option>
                ))}
              </select>
            </div>
          )}
          {step === 2 && provider === "local" && (
            <div class="onboarding-form">
              <label for="onboarding-ollama-url">Ollama server URL</label>
              <TextInput
                inputRef={firstField}
                id="onboarding-ollama-url"
                placeholder={DEFAULT_OLLAMA_URL}
                value={ollamaUrl}
                onInput={(e) => setOllamaUrl(fieldText(e))}
              />
              <label for="onboarding-local-model">Model name</label>
              <TextInput
                id="onboarding-local-model"
                placeholder="llama3.2"
                value={localModel}
                onInput={(e) => setLocalModel(fieldText(e))}
              />
              <p class="onboarding-hint">
                Run <code>ollama pull {localModel || "llama3.2"}</code> if the model is not installed yet.
              </p>
            </div>
          )}
          {error && (
            <p class="onboarding-error" role="alert">
              {error}
            </p>
          )}
          <div class="onboarding-actions">
            {step === 2 && (
              <button type="button" class="btn secondary" onClick={() => setStep(1)}>
                Back
              </button>
            )}
            {step === 1 ? (
              <button type="submit" class="btn primary">
                Continue
              </button>
            ) : (
              <button type="submit" class="btn primary" disabled={saving}>
                {saving ? "Saving…" : "Get started"}
              </button>
            )}
          </div>
        </form>
      </div>
    </div>
  );
}
