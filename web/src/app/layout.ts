// The window container's classes for the window mode and the platform.
import { PANEL_TOOLTIP_MACOS, PANEL_TOOLTIP_OTHER } from "./ModeBar";
import type { PlatformInfo, WindowDisplayMode } from "../common/ipc/types";

export function containerClasses(mode: WindowDisplayMode, platform: PlatformInfo | null): string {
  const native = mode === "windowed" || mode === "fullscreen";
  return [
    "app-container",
    "framed",
    `mode-${mode}`,
    "titlebar-integrated",
    `platform-${platform?.os ?? "unknown"}`,
    mode === "panel" ? "view-compact" : "view-expanded",
    native ? "native-menu-chrome" : "",
    platform?.hideInAppTitlebarWhenWindowed && mode === "windowed" ? "hide-integrated-titlebar" : "",
  ]
    .filter(Boolean)
    .join(" ");
}

/** Whether the page draws its own minimise, maximise and close buttons: not in the windowed
 *  mode where the window manager's frame has them. */
export function showsWindowButtons(mode: WindowDisplayMode, platform: PlatformInfo | null): boolean {
  return !(platform?.hideWindowButtonsWhenWindowed && mode === "windowed");
}

/** The panel entry's tooltip of the mode bar. */
export function panelTooltip(platform: PlatformInfo | null): string {
  return platform?.os === "macos" ? PANEL_TOOLTIP_MACOS : PANEL_TOOLTIP_OTHER;
}
