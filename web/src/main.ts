import { invoke } from "./ipc";
import { DRAG_REGION_ATTR, hideWindow, minimizeWindow, toggleMaximizeWindow } from "./shell";

interface PlatformInfo {
  os: string;
  linuxSessionType: string | null;
}

declare global {
  interface Window {
    __tavrinProbe?: boolean;
  }
}

function button(label: string, glyph: string, action: () => Promise<void>): HTMLButtonElement {
  const b = document.createElement("button");
  b.type = "button";
  b.className = "titlebar-button";
  b.title = label;
  b.setAttribute("aria-label", label);
  b.textContent = glyph;
  b.addEventListener("click", () => void action());
  return b;
}

/** The page's own title bar: the drag zone with the product name, and on Linux and
 *  Windows the minimise, maximise and hide buttons (the window has no native frame). */
function renderTitlebar(root: HTMLElement, os: string | null): void {
  const bar = document.createElement("header");
  bar.className = "app-titlebar";
  bar.setAttribute("aria-label", "Window toolbar");
  const zone = document.createElement("div");
  zone.className = "titlebar-drag-zone";
  zone.setAttribute(DRAG_REGION_ATTR, "true");
  const title = document.createElement("span");
  title.className = "titlebar-title";
  title.textContent = "Tavrin";
  zone.append(title);
  bar.append(zone);
  if (os === "linux" || os === "windows") {
    const buttons = document.createElement("div");
    buttons.className = "titlebar-buttons";
    buttons.append(
      button("Minimize", "–", minimizeWindow),
      button("Maximize", "□", toggleMaximizeWindow),
      button("Hide to system tray", "×", hideWindow),
    );
    bar.append(buttons);
  }
  root.replaceChildren(bar);
}

async function mount(): Promise<void> {
  const root = document.getElementById("root");
  if (!root) return;
  try {
    const info = await invoke<PlatformInfo>("get_platform_info");
    root.dataset.os = info.os;
    document.body.dataset.platformReady = "true";
    renderTitlebar(root, info.os);
    if (window.__tavrinProbe) document.title = `Tavrin · ${info.os}`;
  } catch {
    document.body.dataset.platformReady = "false";
    renderTitlebar(root, null);
  }
}

void mount();
