// The page's title bar: the window buttons (Linux and Windows) or the space for the
// system's own (macOS), the drag zone with the title, the compact mode bar, and the theme,
// knowledge and settings buttons.
import { BookOpen, Minus, Monitor, Moon, Settings, Square, Sun, X } from "lucide-preact";
import { ModeBar } from "../about/ModeBar";
import { DRAG_REGION_ATTR, hideWindow, minimizeWindow, toggleMaximizeWindow } from "../ipc/shell";
import type { WindowDisplayMode } from "../ipc/types";
import type { ThemeMode } from "../theme/theme";

interface TitleBarProps {
  os: string;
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

const call = (fn: () => Promise<void>) => () => {
  fn().catch((e) => console.error("Window call failed:", e));
};

function LeadingArea({ os }: { os: string }) {
  if (os === "macos") return <div class="titlebar-spacer" />;
  if (os !== "windows" && os !== "linux") return null;
  return (
    <div class="titlebar-window-buttons" role="group" aria-label="Window">
      <button type="button" class="titlebar-btn" title="Minimize" aria-label="Minimize" onClick={call(minimizeWindow)}>
        <Minus size={14} aria-hidden="true" />
      </button>
      <button
        type="button"
        class="titlebar-btn"
        title="Maximize"
        aria-label="Maximize"
        onClick={call(toggleMaximizeWindow)}
      >
        <Square size={12} aria-hidden="true" />
      </button>
      <button
        type="button"
        class="titlebar-btn titlebar-close"
        title="Hide to system tray"
        aria-label="Hide to system tray"
        onClick={call(hideWindow)}
      >
        <X size={14} aria-hidden="true" />
      </button>
    </div>
  );
}

export function TitleBar(p: TitleBarProps) {
  const ThemeIcon = p.themeMode === "dark" ? Moon : p.themeMode === "light" ? Sun : Monitor;
  return (
    <header class="app-titlebar" aria-label="Window toolbar">
      <LeadingArea os={p.os} />
      <div class="titlebar-drag-zone" {...{ [DRAG_REGION_ATTR]: "true" }}>
        <span class="titlebar-title">Tavrin</span>
      </div>
      <ModeBar mode={p.mode} onModeChange={p.onModeChange} compact panelTooltip={p.panelTooltip} />
      <div class="titlebar-actions">
        <button
          type="button"
          class="icon-btn"
          title={`Theme: ${p.themeMode}`}
          aria-label="Toggle theme"
          onClick={p.onCycleTheme}
        >
          <ThemeIcon size={16} aria-hidden="true" />
        </button>
        <button
          type="button"
          class={`icon-btn${p.knowledgeOpen ? " active" : ""}`}
          title="Knowledge & skills"
          aria-label="Knowledge and skills"
          aria-pressed={p.knowledgeOpen}
          onClick={p.onToggleKnowledge}
        >
          <BookOpen size={16} aria-hidden="true" />
        </button>
        <button
          type="button"
          class={`icon-btn${p.settingsOpen ? " active" : ""}`}
          title="Settings"
          aria-label="Settings"
          aria-pressed={p.settingsOpen}
          onClick={p.onToggleSettings}
        >
          <Settings size={16} aria-hidden="true" />
        </button>
      </div>
    </header>
  );
}
