// The page's calls of the desktop shell itself, not of the system's commands: the window
// buttons of the page's own title bar, the native open dialog, the opener and the address
// of a local file. They travel over the same bridge as commands, named with the "shell:"
// prefix; the shell checks them against the main window's permissions.
import { invoke } from "./bridge";

/** Marks an element whose press-and-drag moves the window (a double click toggles maximise). */
export const DRAG_REGION_ATTR = "data-tavrin-drag-region";

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  directory?: boolean;
  multiple?: boolean;
  filters?: DialogFilter[];
}

/** The picked path (a list with `multiple`), or null when the dialog was cancelled. */
export function openDialog(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invoke("shell:dialog.open", { ...options });
}

/** The picked paths as a list: empty when cancelled, one entry for a single pick. */
export async function pickPaths(options: OpenDialogOptions): Promise<string[]> {
  const picked = await openDialog(options);
  if (picked === null || picked === undefined) return [];
  return Array.isArray(picked) ? picked : [picked];
}

/** Opens an https address with the desktop's default handler; any other address is refused
 *  here, before it reaches the shell. */
export async function openUrl(url: string): Promise<void> {
  let parsed: URL | null = null;
  try {
    parsed = new URL(url);
  } catch {
    parsed = null;
  }
  if (!parsed || parsed.protocol !== "https:") throw new Error(`Only https addresses can be opened: ${url}`);
  await invoke("shell:opener.open_url", { url: parsed.href });
}

export const minimizeWindow = (): Promise<void> => invoke("shell:window.minimize");
export const toggleMaximizeWindow = (): Promise<void> => invoke("shell:window.toggle_maximize");
export const hideWindow = (): Promise<void> => invoke("shell:window.hide");

/** The address under which the web view may load a file of the application data folder. */
export function convertFileSrc(path: string): string {
  const encoded = path.split("/").map(encodeURIComponent).join("/");
  return `tavrin-file://localhost${encoded.startsWith("/") ? "" : "/"}${encoded}`;
}
