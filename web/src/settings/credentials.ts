// The page's credential client over the keychain commands. Reads never fail toward the
// page (an empty text, false); writes pass their failure on. No call here returns a
// secret: the back end refuses to read the cloud key back, and the page only asks
// whether one is set.
import { invoke } from "../common/ipc/bridge";

export async function storeCredential(key: string, value: string): Promise<void> {
  await invoke("store_credential", { key, value });
}

export async function deleteCredential(key: string): Promise<void> {
  await invoke("delete_credential", { key });
}

export async function hasCredential(key: string): Promise<boolean> {
  try {
    return (await invoke("has_credential", { key })) === true;
  } catch {
    return false;
  }
}

export const getEnvLlmConfig = () => invoke("get_env_llm_config");
export const getCloudApiConfig = () => invoke("get_cloud_api_config");
export const getCloudApiKeySource = () => invoke("get_cloud_api_key_source");
