// The page's calls of the desktop shell itself (not the system's commands): dialogs, the
// opener, the window buttons of the page's own title bar, and local-file addresses. They
// travel over the same bridge as commands, named with the "shell:" prefix; the shell
// checks them against the main window's permissions.
import { invoke } from "./ipc";

/** Marks an element whose press-and-drag moves the window (double click toggles maximise). */
export const DRAG_REGION_ATTR = "data-tavrin-drag-region";

export interface OpenDialogOptions {
  title?: string;
  directory?: boolean;
  multiple?: boolean;
  filters?: { name: string; extensions: string[] }[];
}

/** The picked path (or paths with `multiple`), or null when the dialog was cancelled. */
export function openDialog(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invoke("shell:dialog.open", { ...options });
}

/** Opens an http(s), mailto or tel address with the desktop's default handler. */
export function openUrl(url: string): Promise<void> {
  return invoke("shell:opener.open_url", { url });
}

export const minimizeWindow = (): Promise<void> => invoke("shell:window.minimize");
export const toggleMaximizeWindow = (): Promise<void> => invoke("shell:window.toggle_maximize");
export const hideWindow = (): Promise<void> => invoke("shell:window.hide");

/** The address under which the web view may load a file of the application data folder. */
export function convertFileSrc(path: string): string {
  const encoded = path.split("/").map(encodeURIComponent).join("/");
  return `tavrin-file://localhost${encoded.startsWith("/") ? "" : "/"}${encoded}`;
}
