// The note a first start without a tray host shows once: where the program lives and how
// to bring its window back. It is kept as shown from the moment it appears, and it stays
// until it is dismissed.
import { Info, X } from "lucide-preact";
import { useState } from "preact/hooks";
import type { PlatformInfo } from "../common/ipc/types";
import { KEYS, readFlag, writeFlag } from "../common/storageKeys";

export const TRAY_NOTE_TEXT =
  "Tavrin keeps running when its window is closed: closing only hides it. Press Ctrl+Shift+Space to show or hide the window, or use Tavrin's icon in the system tray where your desktop has one.";

/** Whether the note is due now; marks it as shown when it is. */
export function takeTrayNote(platform: PlatformInfo | null): boolean {
  if (!platform?.trayHostMissing || readFlag(KEYS.trayNoteShown)) return false;
  writeFlag(KEYS.trayNoteShown, true);
  return true;
}

export function TrayNote({ onDismiss }: { onDismiss: () => void }) {
  return (
    <div class="tray-note" role="status">
      <Info size={16} aria-hidden="true" class="tray-note-icon" />
      <p class="tray-note-text">{TRAY_NOTE_TEXT}</p>
      <button type="button" class="tray-note-close" aria-label="Dismiss" title="Dismiss" onClick={onDismiss}>
        <X size={14} aria-hidden="true" />
      </button>
    </div>
  );
}

export function useTrayNote(): [boolean, (platform: PlatformInfo) => void, () => void] {
  const [shown, setShown] = useState(false);
  return [shown, (platform) => setShown(takeTrayNote(platform)), () => setShown(false)];
}
