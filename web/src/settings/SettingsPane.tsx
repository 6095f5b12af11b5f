// The settings pane: the page's one place for configuration, over the content pane.
import { Settings, X } from "lucide-preact";
import { PRODUCT_EMOJI, PRODUCT_NAME, VERSION } from "../about/constants";
import { StudioLink } from "../about/StudioLink";
import type { PlatformInfo } from "../ipc/types";
import type { LlmAvailability, Provider } from "../prefs/llmPrefs";
import type { ResolvedTheme } from "../theme/theme";

export interface SettingsPaneProps {
  open: boolean;
  onClose: () => void;
  onOpenAbout: () => void;
  onOpenKnowledge: () => void;
  onShowOnboarding: () => void;
  apiType: Provider;
  headerModelValue: string;
  ollamaUrl: string;
  localModel: string;
  llmAvailability: LlmAvailability;
  onProviderChange: (provider: string) => void;
  onModelChange: (model: string) => void;
  onOllamaUrlChange: (url: string) => Promise<void>;
  shellCwd: string | null;
  onShellReset: () => void;
  onKeysChanged: () => void;
  onAgentSettingsChanged: () => void;
  platformInfo: PlatformInfo | null;
  accessibilityGranted: boolean;
  onRequestPermissions: () => void;
  onTestElevation: () => Promise<void>;
  resolvedTheme: ResolvedTheme;
}

export function SettingsPane(props: SettingsPaneProps) {
  if (!props.open) return null;
  return (
    <div class="settings-pane">
      <div class="app-header">
        <h2 class="app-header-title">
          <Settings size={18} class="accent-icon" aria-hidden="true" />
          Settings
        </h2>
        <button type="button" class="icon-btn" aria-label="Close settings" title="Close settings" onClick={props.onClose}>
          <X size={18} aria-hidden="true" />
        </button>
      </div>
      <div class="settings-scroll">
        <section class="settings-section">
          <h3 class="section-title">{PRODUCT_EMOJI} About</h3>
          <p class="settings-credit">
            Built with ❤️ by <StudioLink />
          </p>
          <p class="settings-version">
            {PRODUCT_NAME} {PRODUCT_EMOJI} v{VERSION}
          </p>
          <button type="button" class="btn secondary" onClick={props.onOpenAbout}>
            About {PRODUCT_NAME}
          </button>
        </section>
        <section class="settings-section settings-footer">
          <p>
            {PRODUCT_NAME} v{VERSION} · Theme: {props.resolvedTheme}
          </p>
        </section>
      </div>
    </div>
  );
}
