// The settings pane's smaller sections: the persistent shell, the pointer to the knowledge
// library, and the system permissions (which follow the platform information).
import { ShieldAlert, SquareTerminal } from "lucide-preact";
import { PRODUCT_EMOJI } from "../common/constants";
import { invoke } from "../common/ipc/bridge";
import type { PlatformInfo } from "../common/ipc/types";

export interface AgentShellSectionProps {
  shellCwd: string | null;
  onShellReset: () => void;
}

export function AgentShellSection({ shellCwd, onShellReset }: AgentShellSectionProps) {
  const reset = () => {
    invoke("shell_session_reset")
      .then(onShellReset)
      .catch((e) => console.error("Resetting the shell session failed:", e));
  };
  return (
    <section class="settings-section">
      <h3 class="section-title">
        <SquareTerminal size={16} aria-hidden="true" />
        Agent shell
      </h3>
      <p class="knowledge-muted">
        Commands run in a persistent shell session (working directory and environment carry over). Output streams into
        chat — no embedded terminal window.
      </p>
      {shellCwd && (
        <p class="shell-settings-cwd">
          <span class="settings-label">Working directory</span>
          <code>{shellCwd}</code>
        </p>
      )}
      <div>
        <button type="button" class="btn secondary" onClick={reset}>
          Reset shell session
        </button>
      </div>
    </section>
  );
}

export function KnowledgeSection({ onOpenKnowledge }: { onOpenKnowledge: () => void }) {
  return (
    <section class="settings-section">
      <h3 class="section-title">
        <span aria-hidden="true">{PRODUCT_EMOJI}</span>
        Knowledge &amp; skills
      </h3>
      <p class="knowledge-muted">
        Open the <strong>book icon</strong> in the header or use <strong>Knowledge &amp; skills</strong> in the left
        sidebar to add files.
      </p>
      <div>
        <button type="button" class="btn secondary" onClick={onOpenKnowledge}>
          Open knowledge library
        </button>
      </div>
    </section>
  );
}

export interface PermissionsSectionProps {
  platformInfo: PlatformInfo | null;
  accessibilityGranted: boolean;
  onRequestPermissions: () => void;
  onTestElevation: () => Promise<void>;
}

/** The permissions line where the system has no accessibility grant to ask for. Linux has
 *  none to manage, so its line names no other system. */
export function accessibilityNote(os: string | undefined): string {
  if (os === "linux") {
    return "Linux needs no accessibility permission for the automation tools; use your system settings if they need extra access.";
  }
  return `Accessibility permission is managed by macOS. On ${os === "windows" ? "Windows" : "Linux"}, use your system settings if automation tools need extra access.`;
}

export function PermissionsSection(p: PermissionsSectionProps) {
  const info = p.platformInfo;
  const os = info?.os;
  return (
    <section class="settings-section">
      <h3 class="section-title">
        <ShieldAlert size={16} class="purple-icon" aria-hidden="true" />
        Permissions
      </h3>
      {info?.linuxSessionType === "wayland" && (
        <p class="knowledge-muted platform-wayland-hint">
          Wayland detected — use <strong>left-click</strong> on the tray icon to open the menu.
        </p>
      )}
      {info?.supportsAccessibilitySettings ? (
        <div class="settings-row">
          <span class="settings-label">Accessibility</span>
          <div class="settings-control">
            <span class={`permission-state ${p.accessibilityGranted ? "granted" : "required"}`}>
              {p.accessibilityGranted ? "Granted" : "Required"}
            </span>
            {!p.accessibilityGranted && (
              <button type="button" class="btn secondary btn-sm" onClick={p.onRequestPermissions}>
                Open System Settings
              </button>
            )}
          </div>
        </div>
      ) : (
        <p class="knowledge-muted">{accessibilityNote(os)}</p>
      )}
      {(os === "macos" || os === "linux") && (
        <div class="settings-row">
          <span class="settings-label">Test elevation</span>
          <div class="settings-control">
            <button
              type="button"
              class="btn primary"
              onClick={() => p.onTestElevation().catch((e) => console.error("Elevation test failed:", e))}
            >
              Trigger admin prompt
            </button>
          </div>
        </div>
      )}
      {os === "windows" && (
        <p class="knowledge-muted">Elevated commands on Windows must be approved in an elevated terminal (Run as administrator).</p>
      )}
    </section>
  );
}
