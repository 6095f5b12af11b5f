// The window-mode bar: one chip per display mode; a click switches the window (Full while
// already fullscreen goes back to the floating window).
import { AppWindow, Maximize2, PanelTop, PictureInPicture2, type LucideIcon } from "lucide-preact";
import type { WindowDisplayMode } from "../common/ipc/types";
import { setWindowMode } from "./windowMode";

export const PANEL_TOOLTIP_MACOS = "Drop down from menu bar";
export const PANEL_TOOLTIP_OTHER = "Drop down near system tray";

interface ModeEntry {
  id: WindowDisplayMode;
  label: string;
  Icon: LucideIcon;
  tooltip: string | null; // null: the panel tooltip given by the frame
}

export const MODE_ENTRIES: readonly ModeEntry[] = [
  { id: "panel", label: "Panel", Icon: PanelTop, tooltip: null },
  { id: "floating", label: "Pop out", Icon: PictureInPicture2, tooltip: "Movable floating window" },
  { id: "windowed", label: "Window", Icon: AppWindow, tooltip: "Standard resizable window with app menus" },
  { id: "fullscreen", label: "Full", Icon: Maximize2, tooltip: "Fullscreen" },
];

/** The mode a click on `entry` asks for. */
export function modeTarget(entry: WindowDisplayMode, current: WindowDisplayMode): WindowDisplayMode {
  return entry === "fullscreen" && current === "fullscreen" ? "floating" : entry;
}

export function modeTooltip(entry: ModeEntry, compact: boolean, panelTooltip: string): string {
  const tip = entry.tooltip ?? panelTooltip;
  return compact ? `${entry.label} — ${tip}` : tip;
}

interface ModeBarProps {
  mode: WindowDisplayMode;
  onModeChange: (mode: WindowDisplayMode) => void;
  compact?: boolean;
  panelTooltip?: string;
}

export function ModeBar({ mode, onModeChange, compact = false, panelTooltip = PANEL_TOOLTIP_MACOS }: ModeBarProps) {
  const choose = async (id: WindowDisplayMode) => {
    const target = modeTarget(id, mode);
    try {
      await setWindowMode(target);
      onModeChange(target);
    } catch (e) {
      console.error("Window mode change failed:", e);
    }
  };
  return (
    <div
      class={`window-mode-bar${compact ? " window-mode-bar-compact" : ""}`}
      role="toolbar"
      aria-label="Window layout"
    >
      {MODE_ENTRIES.map((entry) => (
        <button
          key={entry.id}
          type="button"
          class={`mode-chip${entry.id === mode ? " active" : ""}`}
          title={modeTooltip(entry, compact, panelTooltip)}
          aria-label={entry.label}
          aria-pressed={entry.id === mode}
          onClick={() => void choose(entry.id)}
        >
          <entry.Icon size={14} aria-hidden="true" />
          {!compact && <span class="mode-chip-label">{entry.label}</span>}
        </button>
      ))}
    </div>
  );
}
