// The cloud API key slot: where its key comes from (the environment, the keychain or
// nowhere), and saving or removing it in the keychain. The key's value never comes back
// to the page.
import { deleteCredential, getCloudApiKeySource, getEnvLlmConfig, hasCredential, storeCredential } from "./credentials";
import type { CloudApiKeySource, EnvLlmConfig } from "../common/ipc/types";

export interface KeySlot {
  id: string;
  credentialKey: string;
  name: string;
  description: string;
  envHint: string;
}

export const CLOUD_KEY_SLOT: KeySlot = {
  id: "deepseek",
  credentialKey: "llm_api_key",
  name: "Cloud LLM API",
  description: "OpenAI-compatible API key (DeepSeek default; also OpenAI, Groq, Together, etc.).",
  envHint: "DeepSeek_API_KEY or OPENAI_API_KEY",
};

export const KEY_SLOTS: KeySlot[] = [CLOUD_KEY_SLOT];

export type KeySource = "env" | "keychain" | "none";

export interface KeyStatus {
  slot: KeySlot;
  configured: boolean;
  source: KeySource;
  envPath: string | null;
  lockedByEnv: boolean;
}

/** The status of a slot from the environment report (E), the back end's key source (S)
 *  and whether the keychain holds a key (H). */
export function keyStatusFrom(slot: KeySlot, env: EnvLlmConfig, source: CloudApiKeySource, inKeychain: boolean): KeyStatus {
  const fromEnv = Boolean(env.deepseek_configured);
  return {
    slot,
    configured: fromEnv || inKeychain || source !== "none",
    source: fromEnv || source === "env" ? "env" : inKeychain || source === "keychain" ? "keychain" : "none",
    envPath: env.env_path ?? null,
    lockedByEnv: fromEnv,
  };
}

/** Asks the back end, in this order: the environment, the key source, the keychain. */
export async function loadKeyStatuses(): Promise<KeyStatus[]> {
  const env = await getEnvLlmConfig();
  const source = await getCloudApiKeySource();
  const inKeychain = await hasCredential(CLOUD_KEY_SLOT.credentialKey);
  return [keyStatusFrom(CLOUD_KEY_SLOT, env, source, inKeychain)];
}

/** The badge of a status row. */
export function badgeText(s: KeyStatus): string {
  if (!s.configured) return "Not set";
  if (s.source === "env") return "Set (from .env)";
  if (s.source === "keychain") return "Set (keychain)";
  return "Set";
}

/** Stores the trimmed key; an empty one fails with "API key cannot be empty.". */
export async function saveKey(slot: KeySlot, text: string): Promise<void> {
  const key = text.trim();
  if (!key) throw new Error("API key cannot be empty.");
  await storeCredential(slot.credentialKey, key);
}

export function removeKey(slot: KeySlot): Promise<void> {
  return deleteCredential(slot.credentialKey);
}
