// The first-run wizard's steps as data: what input is missing, and "Get started" as an
// ordered list of writes that stops at the first failure (the writes before it stay).
import type { Provider } from "../prefs/llmPrefs";
import type { OnboardingResult } from "../prefs/useLlmPrefs";
import { KEYS } from "../common/storageKeys";

export interface WizardValues {
  provider: Provider;
  apiKey: string;
  ollamaUrl: string;
  cloudModel: string;
  localModel: string;
  keyFromEnv: boolean;
}

export interface OnboardingWrites {
  /** A local-storage write that throws when storage refuses it. */
  setItem: (key: string, value: string) => void;
  /** Stores the cloud key in the keychain (the key slot's save). */
  saveKey: (text: string) => Promise<void>;
  storeCredential: (key: string, value: string) => Promise<void>;
  /** Called as soon as the typed key is in the keychain, so the page can drop it. */
  keyStored: () => void;
}

/** The message for input "Get started" cannot use, or null. */
export function missingInput(v: WizardValues): string | null {
  if (v.provider === "cloud" && !v.apiKey.trim() && !v.keyFromEnv) {
    return "Enter your API key or add OPENAI_API_KEY / DeepSeek_API_KEY to .env";
  }
  if (v.provider === "local" && !v.ollamaUrl.trim()) return "Enter your Ollama server URL.";
  return null;
}

/** Stores what the chosen provider needs, marks onboarding done and gives the result. */
export async function finishOnboarding(v: WizardValues, w: OnboardingWrites): Promise<OnboardingResult> {
  const ollamaUrl = v.ollamaUrl.trim();
  w.setItem(KEYS.provider, v.provider);
  if (v.provider === "cloud") {
    if (!v.keyFromEnv && v.apiKey.trim()) {
      await w.saveKey(v.apiKey);
      w.keyStored();
    }
    w.setItem(KEYS.model, v.cloudModel);
  } else {
    await w.storeCredential("ollama_url", ollamaUrl);
    w.setItem(KEYS.localModel, v.localModel);
  }
  w.setItem(KEYS.onboardingComplete, "true");
  return { provider: v.provider, ollamaUrl, cloudModel: v.cloudModel, localModel: v.localModel };
}
