// The client of the shell's display-mode commands.
import { invoke, listen, type Unlisten } from "../common/ipc/bridge";
import { asWindowMode, type WindowDisplayMode } from "../common/ipc/types";

export function setWindowMode(mode: WindowDisplayMode): Promise<string> {
  return invoke("set_window_mode", { mode, anchorTray: false });
}

/** The stored mode; any answer but "floating", "windowed" or "fullscreen" reads as "panel". */
export async function getWindowMode(): Promise<WindowDisplayMode> {
  return asWindowMode(await invoke("get_window_mode")) ?? "panel";
}

/** Calls `action` with each valid mode the shell reports; other payloads are ignored. */
export function onWindowModeChange(action: (mode: WindowDisplayMode) => void): Promise<Unlisten> {
  return listen("window-mode-changed", (payload) => {
    const mode = asWindowMode(payload);
    if (mode) action(mode);
  });
}
