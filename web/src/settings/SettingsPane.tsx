// The settings pane: the page's one place for configuration, over the content pane. A
// column of sections: model and provider, API keys and the cloud endpoint, agent access,
// updates, diagnostics and voice input, the persistent shell, the knowledge library,
// system permissions and About. Nothing is drawn while it is closed, so every section
// loads fresh when the pane opens. While open it holds the keyboard focus (its heading
// first) and gives it back when it closes.
import { Settings, X } from "lucide-preact";
import { useEffect, useRef } from "preact/hooks";
import { PRODUCT_EMOJI, PRODUCT_NAME, VERSION } from "../common/constants";
import { usePaneFocus } from "../common/paneFocus";
import { StudioLink } from "../common/StudioLink";
import { usePrefs } from "../prefs/PrefsContext";
import type { ResolvedTheme } from "../theme/theme";
import { AgentAccessSection } from "./AgentAccessSection";
import { ApiKeysSection } from "./ApiKeysSection";
import { CloudEndpointSection } from "./CloudEndpointSection";
import { DiagnosticsSection } from "./DiagnosticsSection";
import { ModelSection } from "./ModelSection";
import {
  AgentShellSection,
  KnowledgeSection,
  PermissionsSection,
  type AgentShellSectionProps,
  type PermissionsSectionProps,
} from "./SystemSections";
import { UpdatesSection } from "./UpdatesSection";

export interface SettingsPaneProps {
  open: boolean;
  onClose: () => void;
  onOpenAbout: () => void;
  onOpenKnowledge: () => void;
  shell: AgentShellSectionProps;
  permissions: PermissionsSectionProps;
  resolvedTheme: ResolvedTheme;
}

export function SettingsPane(props: SettingsPaneProps) {
  const prefs = usePrefs();
  const pane = useRef<HTMLDivElement>(null);
  const heading = useRef<HTMLHeadingElement>(null);
  usePaneFocus(pane, props.open, heading);
  useEffect(() => {
    // The desktop tests read what the window shows from its title; on closing, the title
    // changes once the focus is back where it was.
    if (!window.__tavrinProbe) return;
    if (props.open) document.title = "Tavrin · settings";
    else if (document.title === "Tavrin · settings") document.title = "Tavrin · settings closed";
  }, [props.open]);
  if (!props.open) return null;
  const refreshAvailability = () => void prefs.refreshLlmAvailability();
  return (
    <div ref={pane} class="settings-pane" role="region" aria-label="Settings">
      <div class="app-header">
        <h2 ref={heading} class="app-header-title" tabIndex={-1}>
          <Settings size={18} class="accent-icon" aria-hidden="true" />
          Settings
        </h2>
        <button type="button" class="icon-btn" aria-label="Close settings" title="Close settings" onClick={props.onClose}>
          <X size={18} aria-hidden="true" />
        </button>
      </div>
      <div class="settings-scroll">
        <ModelSection
          apiType={prefs.apiType}
          headerModelValue={prefs.headerModelValue}
          cloudModel={prefs.selectedModel}
          ollamaUrl={prefs.ollamaUrl}
          localModel={prefs.localModel}
          llmAvailability={prefs.llmAvailability}
          onProviderChange={prefs.handleProviderChange}
          onModelChange={prefs.handleModelChange}
          onOllamaUrlChange={prefs.saveOllamaUrl}
          onShowOnboarding={() => prefs.setShowOnboarding(true)}
        />
        <ApiKeysSection onKeysChanged={refreshAvailability} />
        <CloudEndpointSection onEndpointChanged={refreshAvailability} />
        <AgentAccessSection onAgentSettingsChanged={refreshAvailability} />
        <UpdatesSection />
        <DiagnosticsSection />
        <AgentShellSection {...props.shell} />
        <KnowledgeSection onOpenKnowledge={props.onOpenKnowledge} />
        <PermissionsSection {...props.permissions} />
        <section class="settings-section">
          <h3 class="section-title">
            <span aria-hidden="true">{PRODUCT_EMOJI}</span>
            About
          </h3>
          <p class="settings-credit">
            Built with ❤️ by <StudioLink />
          </p>
          <p class="settings-version">
            {PRODUCT_NAME} {PRODUCT_EMOJI} v{VERSION}
          </p>
          <div>
            <button type="button" class="btn secondary" onClick={props.onOpenAbout}>
              About {PRODUCT_NAME}
            </button>
          </div>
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
