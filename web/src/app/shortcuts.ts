// The window-wide keyboard shortcuts as a pure decision: which action a key press asks
// for, given what is open.

export interface OpenLayers {
  sudoGate: boolean;
  pathGate: boolean;
  about: boolean;
  onboarding: boolean;
  settings: boolean;
  knowledge: boolean;
}

export type ShortcutAction =
  | "deny-sudo"
  | "deny-path"
  | "close-about"
  | "close-onboarding"
  | "close-settings"
  | "close-knowledge"
  | "focus-composer"
  | "open-settings"
  | "new-chat";

export interface KeyPress {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
}

/** Escape closes the first open layer; Cmd/Ctrl with K, L, "," or N act only while no
 *  approval dialog, onboarding or About box is open. */
export function shortcutFor(e: KeyPress, open: OpenLayers): ShortcutAction | null {
  if (e.key === "Escape") {
    if (open.sudoGate) return "deny-sudo";
    if (open.pathGate) return "deny-path";
    if (open.about) return "close-about";
    if (open.onboarding) return "close-onboarding";
    if (open.settings) return "close-settings";
    if (open.knowledge) return "close-knowledge";
    return null;
  }
  if (!(e.ctrlKey || e.metaKey)) return null;
  if (open.sudoGate || open.pathGate || open.onboarding || open.about) return null;
  switch (e.key.toLowerCase()) {
    case "k":
    case "l":
      return "focus-composer";
    case ",":
      return "open-settings";
    case "n":
      return "new-chat";
    default:
      return null;
  }
}
