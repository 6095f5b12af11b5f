// The update check and install as the settings pane shows them: the two commands and the
// status line's texts.
import { invoke } from "../common/ipc/bridge";
import type { UpdateCheckResult } from "../common/ipc/types";
import type { UpdateChannel } from "../common/storageKeys";

export const checkForUpdates = (channel: UpdateChannel) => invoke("check_for_updates", { channel });
export const installUpdate = (channel: UpdateChannel) => invoke("install_update", { channel });

export function checkStatusText(r: UpdateCheckResult, channel: UpdateChannel): string {
  if (r.available) return `Update available: v ${r.version ?? "?"}`;
  return `You're on the latest ${channel} build (v ${r.currentVersion}).`;
}
