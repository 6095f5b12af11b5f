// The cloud endpoint's presets and its base URL in the keychain ("cloud_api_base_url";
// the empty text clears it, so the back end falls back to its default service).
import { storeCredential } from "./credentials";

export interface EndpointPreset {
  id: string;
  label: string;
  baseUrl: string;
}

export const CUSTOM_ENDPOINT = "custom";
export const BASE_URL_KEY = "cloud_api_base_url";

// Each provider's public OpenAI-compatible API root; the first is the back end's default.
export const ENDPOINT_PRESETS: EndpointPreset[] = [
  { id: "deepseek", label: "DeepSeek", baseUrl: "https://api.deepseek.com" },
  { id: "openai", label: "OpenAI", baseUrl: "https://api.openai.com/v1" },
  { id: "groq", label: "Groq", baseUrl: "https://api.groq.com/openai/v1" },
  { id: "together", label: "Together", baseUrl: "https://api.together.xyz/v1" },
  { id: "lmstudio", label: "LM Studio (local)", baseUrl: "http://127.0.0.1:1234/v1" },
];

/** The text trimmed and without any trailing slashes. */
export function normalizeBaseUrl(text: string): string {
  return text.trim().replace(/\/+$/, "");
}

export const NOT_A_WEB_URL = "Enter an address that starts with http:// or https://, such as https://api.example.com/v1.";

/** Whether the text (trimmed) is an http or https address with a host. */
export function isWebUrl(text: string): boolean {
  try {
    const url = new URL(text.trim());
    return (url.protocol === "http:" || url.protocol === "https:") && url.hostname !== "";
  } catch {
    return false;
  }
}

/** The preset whose base URL equals the URL trimmed and without trailing slashes. */
export function matchPreset(url: string): EndpointPreset | null {
  const wanted = normalizeBaseUrl(url);
  return ENDPOINT_PRESETS.find((p) => p.baseUrl === wanted) ?? null;
}

/** Stores the base URL trimmed and without trailing slashes (blank: the empty text). */
export function saveBaseUrl(text: string): Promise<void> {
  return storeCredential(BASE_URL_KEY, normalizeBaseUrl(text));
}
