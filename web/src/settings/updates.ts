// The update check and install as the settings pane shows them: the two commands and the
// status line's texts.
import { invoke } from "../ipc/bridge";
import type { UpdateChannel } from "../storage/keys";

/** `check_for_updates`. */
export interface UpdateCheckResult {
  available: boolean;
  currentVersion: string;
  version: string | null;
  notes: string | null;
  date: string | null;
  channel: string;
}

export const checkForUpdates = (channel: UpdateChannel) => invoke<UpdateCheckResult>("check_for_updates", { channel });
export const installUpdate = (channel: UpdateChannel) => invoke<null>("install_update", { channel });

export function checkStatusText(r: UpdateCheckResult, channel: UpdateChannel): string {
  if (r.available) return `Update available: v ${r.version ?? "?"}`;
  return `You're on the latest ${channel} build (v ${r.currentVersion}).`;
}
