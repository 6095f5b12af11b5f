// Records the back end returns that several views share: the structured error payload,
// the platform information and the window's display modes.

/** The IPC form of the back end's structured error. */
export interface AgentErrorPayload {
  code: string;
  message: string;
  detail?: string;
  hint?: string;
  retryable?: boolean;
}

/** `get_platform_info`. */
export interface PlatformInfo {
  os: string;
  trayRegionLabel: string;
  panelModeMenuLabel: string;
  hideToTrayLabel: string;
  trayTooltip: string;
  usesOverlayTitlebar: boolean;
  hideInAppTitlebarWhenWindowed: boolean;
  supportsActiveWindowContext: boolean;
  supportsClipboardContext: boolean;
  supportsAccessibilitySettings: boolean;
  linuxSessionType: string | null;
  trayLeftClickOpensMenu: boolean;
  /** The window manager's frame draws the window buttons in the windowed mode. */
  hideWindowButtonsWhenWindowed: boolean;
  /** No tray host showed the icon at start, so the window was shown instead. */
  trayHostMissing: boolean;
}

export type WindowDisplayMode = "panel" | "floating" | "windowed" | "fullscreen";
export const WINDOW_MODES: readonly WindowDisplayMode[] = ["panel", "floating", "windowed", "fullscreen"];

/** The mode a text names, or null for any other value. */
export function asWindowMode(value: unknown): WindowDisplayMode | null {
  return WINDOW_MODES.includes(value as WindowDisplayMode) ? (value as WindowDisplayMode) : null;
}
