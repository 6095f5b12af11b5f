// The page's calls of the application shell (the desktop program around the page), not of
// the system's commands: the window buttons of the page's own title bar, the native open
// dialog, the opener and the address of a local file. They travel over the same bridge as
// commands, named with the "shell:" prefix; the application shell checks them against the
// main window's permissions.
import { invoke } from "./bridge";
import type { OpenDialogOptions } from "./types";

/** Marks an element whose press-and-drag moves the window (a double click toggles maximise). */
export const DRAG_REGION_ATTR = "data-tavrin-drag-region";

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

export const minimizeWindow = (): Promise<null> => invoke("shell:window.minimize");
export const toggleMaximizeWindow = (): Promise<null> => invoke("shell:window.toggle_maximize");
export const hideWindow = (): Promise<null> => invoke("shell:window.hide");
/** The desktop's own widgets (the menu bar) follow the page: "system" gives them back the
 *  desktop's choice, which the page's system theme follows too. */
export const setWindowTheme = (theme: "light" | "dark" | "system"): Promise<null> =>
  invoke("shell:window.set_theme", { theme });

/** The window hit-tests the resting pointer again (its tooltip follows what is under it). */
export const refreshPointer = (): Promise<null> => invoke("shell:window.refresh_pointer");

/** The loopback bridge a plain browser talks to (development and end-to-end tests), or
 *  null inside the app's web view. */
function loopbackBridge(): { origin: string; token: string } | null {
  if (typeof window === "undefined" || window.webkit?.messageHandlers?.tavrin) return null;
  if (!/^https?:$/.test(window.location.protocol)) return null;
  return { origin: window.location.origin, token: new URLSearchParams(window.location.hash.slice(1)).get("token") ?? "" };
}

/** The address under which the web view may load a file of the application data folder:
 *  the app's local-file scheme, or the loopback bridge's file route in a plain browser
 *  (with the page's token, since an image request cannot send the header). */
export function convertFileSrc(path: string): string {
  const encoded = path.split("/").map(encodeURIComponent).join("/");
  const tail = `${encoded.startsWith("/") ? "" : "/"}${encoded}`;
  const bridge = loopbackBridge();
  if (bridge) return `${bridge.origin}/__bridge/file${tail}?token=${encodeURIComponent(bridge.token)}`;
  return `tavrin-file://localhost${tail}`;
}
