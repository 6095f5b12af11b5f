// The "Model & API" section: the provider and its model, or the local server's address
// and model name. Free-text fields save once the typing settles (useSettledField), so a
// typed name reaches the preferences, and their note in the knowledge store, once. A blank
// Ollama address is not saved: the field stays as it is until an address is typed.
import { Bot } from "lucide-preact";
import type { LlmAvailability, Provider } from "../prefs/llmPrefs";
import { TextInput } from "./fields";
import { SettingsRow } from "./SettingsRow";
import { useSettledField } from "./useSettledField";

export interface ModelSectionProps {
  apiType: Provider;
  headerModelValue: string;
  /** The cloud model in use, which a custom endpoint's free-text field shows. */
  cloudModel?: string;
  ollamaUrl: string;
  localModel: string;
  llmAvailability: LlmAvailability;
  onProviderChange: (provider: string) => void;
  onModelChange: (model: string) => void;
  onOllamaUrlChange: (url: string) => Promise<void>;
  onShowOnboarding: () => void;
}

function SettledField(props: { id: string; value: string; placeholder?: string; onSave: (text: string) => void }) {
  const field = useSettledField(props.value, props.onSave);
  return <TextInput id={props.id} placeholder={props.placeholder} {...field} />;
}

export function ModelSection(p: ModelSectionProps) {
  const a = p.llmAvailability;
  const saveOllamaUrl = (url: string) => {
    if (!url.trim()) return;
    p.onOllamaUrlChange(url).catch((e) => console.error("Saving the Ollama URL failed:", e));
  };
  return (
    <section class="settings-section">
      <h3 class="section-title">
        <Bot size={16} aria-hidden="true" />
        Model &amp; API
      </h3>
      <SettingsRow label="Provider" htmlFor="settings-provider">
        <select
          id="settings-provider"
          class="settings-select"
          value={p.apiType}
          onChange={(e) => p.onProviderChange((e.currentTarget as HTMLSelectElement).value)}
        >
          <option value="cloud" disabled={!a.cloudConfigured}>
            Cloud API key
          </option>
          <option value="local" disabled={!a.localConfigured}>
            Local Ollama
          </option>
        </select>
      </SettingsRow>
      {p.apiType === "cloud" ? (
        <>
          <SettingsRow label="Model" htmlFor="settings-cloud-model">
            {a.cloudUsesCustomEndpoint ? (
              <SettledField
                id="settings-cloud-model"
                value={p.cloudModel ?? p.headerModelValue}
                placeholder="gpt-4o-mini"
                onSave={p.onModelChange}
              />
            ) : (
              <select
                id="settings-cloud-model"
                class="settings-select"
                value={a.cloudModels.length ? p.headerModelValue : ""}
                disabled={a.cloudModels.length === 0}
                onChange={(e) => p.onModelChange((e.currentTarget as HTMLSelectElement).value)}
              >
                {a.cloudModels.length === 0 ? (
                  <option value="">Add a cloud API key (API keys section)</option>
                ) : (
                  a.cloudModels.map((m) => (
                    <option key={m.value} value={m.value}>
                      {m.label}
                    </option>
                  ))
                )}
              </select>
            )}
          </SettingsRow>
          <div>
            <button type="button" class="btn secondary" onClick={p.onShowOnboarding}>
              Re-run setup wizard
            </button>
          </div>
        </>
      ) : (
        <>
          <SettingsRow label="Ollama URL" htmlFor="settings-ollama-url">
            <SettledField id="settings-ollama-url" value={p.ollamaUrl} onSave={saveOllamaUrl} />
          </SettingsRow>
          <SettingsRow label="Model name" htmlFor="settings-local-model">
            <SettledField id="settings-local-model" value={p.localModel} onSave={p.onModelChange} />
          </SettingsRow>
        </>
      )}
    </section>
  );
}
