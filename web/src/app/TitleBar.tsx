// The page's title bar: the window buttons (Linux and Windows, unless the window manager's
// frame has them) or the space for the system's own (macOS), the drag zone with the title, the compact mode bar, and the theme,
// knowledge and settings buttons.
import { BookOpen, Minus, Monitor, Moon, Settings, Square, Sun, X } from "lucide-preact";
import { ModeBar } from "./ModeBar";
import { IconButton } from "../common/IconButton";
import { DRAG_REGION_ATTR, hideWindow, minimizeWindow, toggleMaximizeWindow } from "../common/ipc/appShell";
import type { WindowDisplayMode } from "../common/ipc/types";
import type { ThemeMode } from "../theme/theme";

interface TitleBarProps {
  os: string;
  /** False where the window manager's frame draws the window buttons. */
  windowButtons: boolean;
  mode: WindowDisplayMode;
  onModeChange: (mode: WindowDisplayMode) => void;
  panelTooltip: string;
  themeMode: ThemeMode;
  onCycleTheme: () => void;
  knowledgeOpen: boolean;
  onToggleKnowledge: () => void;
  settingsOpen: boolean;
  onToggleSettings: () => void;
}

const call = (fn: () => Promise<unknown>) => () => {
  fn().catch((e) => console.error("Window call failed:", e));
};

function LeadingArea({ os, windowButtons }: { os: string; windowButtons: boolean }) {
  if (os === "macos") return <div class="titlebar-spacer" />;
  if ((os !== "windows" && os !== "linux") || !windowButtons) return null;
  return (
    <div class="titlebar-window-buttons" role="group" aria-label="Window">
      <IconButton icon={Minus} size={14} class="titlebar-btn" label="Minimize" onClick={call(minimizeWindow)} />
      <IconButton icon={Square} size={12} class="titlebar-btn" label="Maximize" onClick={call(toggleMaximizeWindow)} />
      <IconButton icon={X} size={14} class="titlebar-btn titlebar-close" label="Hide to system tray" onClick={call(hideWindow)} />
    </div>
  );
}

export function TitleBar(p: TitleBarProps) {
  const ThemeIcon = p.themeMode === "dark" ? Moon : p.themeMode === "light" ? Sun : Monitor;
  return (
    <header class="app-titlebar" aria-label="Window toolbar">
      <LeadingArea os={p.os} windowButtons={p.windowButtons} />
      <div class="titlebar-drag-zone" {...{ [DRAG_REGION_ATTR]: "true" }}>
        <span class="titlebar-title">Tavrin</span>
      </div>
      <ModeBar mode={p.mode} onModeChange={p.onModeChange} compact panelTooltip={p.panelTooltip} />
      <div class="titlebar-actions">
        <IconButton icon={ThemeIcon} size={16} class="icon-btn" label="Toggle theme" title={`Theme: ${p.themeMode}`} onClick={p.onCycleTheme} />
        <IconButton
          icon={BookOpen}
          size={16}
          class="icon-btn"
          label="Knowledge and skills"
          title="Knowledge & skills"
          pressed={p.knowledgeOpen}
          onClick={p.onToggleKnowledge}
        />
        <IconButton icon={Settings} size={16} class="icon-btn" label="Settings" pressed={p.settingsOpen} onClick={p.onToggleSettings} />
      </div>
    </header>
  );
}
