// The page's credential client over the keychain commands. Reads never fail toward the
// page (an empty text, false); writes pass their failure on. No call here returns a
// secret: the back end refuses to read the cloud key back, and the page only asks
// whether one is set.
import { invoke } from "../ipc/bridge";

export async function getCredential(key: string): Promise<string> {
  try {
    return (await invoke<string>("get_credential", { key })) ?? "";
  } catch {
    return "";
  }
}

export async function storeCredential(key: string, value: string): Promise<void> {
  await invoke("store_credential", { key, value });
}

export async function deleteCredential(key: string): Promise<void> {
  await invoke("delete_credential", { key });
}

export async function hasCredential(key: string): Promise<boolean> {
  try {
    return (await invoke<boolean>("has_credential", { key })) === true;
  } catch {
    return false;
  }
}

export async function hasLlmConfigured(): Promise<boolean> {
  try {
    return (await invoke<boolean>("has_llm_configured")) === true;
  } catch {
    return false;
  }
}

/** `get_env_llm_config`. */
export interface EnvLlmConfig {
  deepseek_configured: boolean;
  env_path: string | null;
  cloud_base_url_from_env: boolean;
}

/** `get_cloud_api_config`. */
export interface CloudApiConfig {
  baseUrl: string;
  isDefaultDeepseek: boolean;
  apiKeyConfigured: boolean;
  baseUrlFromEnv: boolean;
}

export type CloudApiKeySource = "env" | "keychain" | "none";

export const getEnvLlmConfig = () => invoke<EnvLlmConfig>("get_env_llm_config");
export const getCloudApiConfig = () => invoke<CloudApiConfig>("get_cloud_api_config");
export const getCloudApiKeySource = () => invoke<CloudApiKeySource>("get_cloud_api_key_source");
