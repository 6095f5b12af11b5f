// The "Cloud API endpoint" section: a preset or a custom base URL for the cloud service,
// kept in the keychain. Choosing a preset saves it at once; "Custom URL" only shows the
// field, which "Save endpoint" saves once it holds an http(s) address. A base URL set in
// the environment locks both.
import { Globe } from "lucide-preact";
import { useCallback, useEffect, useState } from "preact/hooks";
import { CUSTOM_ENDPOINT, ENDPOINT_PRESETS, isWebUrl, matchPreset, NOT_A_WEB_URL, saveBaseUrl } from "./cloudEndpoint";
import { getCloudApiConfig } from "./credentials";
import { failureText } from "../common/failure";
import { fieldText, TextInput } from "./fields";
import { SettingsRow } from "./SettingsRow";
import type { CloudApiConfig } from "../common/ipc/types";

export interface CloudEndpointSectionProps {
  onEndpointChanged: () => void;
}

export function CloudEndpointSection({ onEndpointChanged }: CloudEndpointSectionProps) {
  const [config, setConfig] = useState<CloudApiConfig | null>(null);
  const [selection, setSelection] = useState(CUSTOM_ENDPOINT);
  const [urlText, setUrlText] = useState("");
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState("");

  useEffect(() => {
    getCloudApiConfig()
      .then((c) => {
        const preset = matchPreset(c.baseUrl);
        setSelection(preset?.id ?? CUSTOM_ENDPOINT);
        setUrlText(preset?.baseUrl ?? c.baseUrl);
        setConfig(c);
      })
      .catch((e) => console.error("Loading the cloud endpoint failed:", e));
  }, []);

  const save = useCallback(
    async (text: string, done: string) => {
      setBusy(true);
      setMessage("");
      try {
        await saveBaseUrl(text);
        setConfig(await getCloudApiConfig());
        onEndpointChanged();
        setMessage(done);
      } catch (e) {
        setMessage(failureText(e));
      } finally {
        setBusy(false);
      }
    },
    [onEndpointChanged],
  );

  if (!config) return null;
  const locked = config.baseUrlFromEnv;

  const choose = (id: string) => {
    setSelection(id);
    const preset = ENDPOINT_PRESETS.find((p) => p.id === id);
    if (!preset) return;
    setUrlText(preset.baseUrl);
    void save(preset.baseUrl, `Endpoint set to ${preset.label}.`);
  };

  const showField = selection === CUSTOM_ENDPOINT || !matchPreset(config.baseUrl);
  return (
    <section class="settings-section">
      <h3 class="section-title">
        <Globe size={16} aria-hidden="true" />
        Cloud API endpoint
      </h3>
      <p class="knowledge-muted">
        OpenAI-compatible chat completions URL. DeepSeek is the default; switch for OpenAI, Groq, Together, or a local LM
        Studio server.
      </p>
      {locked && (
        <p class="knowledge-muted">
          Base URL is locked by <code>CLOUD_API_BASE_URL</code> or <code>OPENAI_BASE_URL</code> in .env.
        </p>
      )}
      <SettingsRow label="Provider" htmlFor="settings-endpoint">
        <select
          id="settings-endpoint"
          class="settings-select"
          value={selection}
          disabled={busy || locked}
          onChange={(e) => choose((e.currentTarget as HTMLSelectElement).value)}
        >
          {ENDPOINT_PRESETS.map((p) => (
            <option key={p.id} value={p.id}>
              {p.label}
            </option>
          ))}
          <option value={CUSTOM_ENDPOINT}>Custom URL</option>
        </select>
      </SettingsRow>
      {showField && (
        <SettingsRow label="Base URL" htmlFor="settings-base-url" class="endpoint-url-row">
          <TextInput
            id="settings-base-url"
            type="url"
            placeholder="https://api.example.com/v1"
            value={urlText}
            disabled={busy || locked}
            onInput={(e) => setUrlText(fieldText(e))}
          />
          {!locked && (
            <button
              type="button"
              class="btn secondary btn-sm"
              disabled={busy || !urlText.trim()}
              onClick={() => (isWebUrl(urlText) ? void save(urlText, "Custom endpoint saved.") : setMessage(NOT_A_WEB_URL))}
            >
              Save endpoint
            </button>
          )}
        </SettingsRow>
      )}
      <p class="knowledge-muted">
        Active: <code>{config.baseUrl}</code>
        {config.isDefaultDeepseek ? " (DeepSeek models)" : " (enter model name manually below)"}
      </p>
      {message && <p class="knowledge-muted update-status">{message}</p>}
    </section>
  );
}
