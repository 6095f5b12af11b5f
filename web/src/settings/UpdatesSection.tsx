// The "Updates" section: the release channel, the check at start-up, and a check or
// install on request. Failures show as the status line.
import { Download } from "lucide-preact";
import { useState } from "preact/hooks";
import { KEYS, readFlag, readUpdateChannel, writeFlag, writeKey, type UpdateChannel } from "../common/storageKeys";
import { failureText } from "../common/failure";
import { checkForUpdates, checkStatusText, installUpdate } from "./updates";
import type { UpdateCheckResult } from "../common/ipc/types";

const CHANNELS: [UpdateChannel, string, string][] = [
  ["stable", "Stable", "latest release"],
  ["beta", "Beta", "alpha / pre-release builds"],
];

export function UpdatesSection() {
  const [channel, setChannel] = useState<UpdateChannel>(readUpdateChannel);
  const [autoCheck, setAutoCheck] = useState(() => readFlag(KEYS.autoCheckUpdates));
  const [status, setStatus] = useState("");
  const [result, setResult] = useState<UpdateCheckResult | null>(null);
  const [busy, setBusy] = useState(false);

  const chooseChannel = (c: UpdateChannel) => {
    setChannel(c);
    writeKey(KEYS.updateChannel, c);
    setStatus("");
    setResult(null);
  };

  const check = async () => {
    setBusy(true);
    setStatus("Checking for updates…");
    try {
      const r = await checkForUpdates(channel);
      setResult(r);
      setStatus(checkStatusText(r, channel));
    } catch (e) {
      setResult(null);
      setStatus(failureText(e));
    }
    setBusy(false);
  };

  const install = async () => {
    setBusy(true);
    setStatus("Downloading update…");
    try {
      await installUpdate(channel);
      // The application restarts; the pane stays busy until it does.
    } catch (e) {
      setStatus(failureText(e));
      setBusy(false);
    }
  };

  return (
    <section class="settings-section">
      <h3 class="section-title">
        <Download size={16} aria-hidden="true" />
        Updates
      </h3>
      <p class="knowledge-muted">
        Checks the project's releases for a signed installer newer than this build. The beta channel also offers
        pre-releases.
      </p>
      <div class="settings-choices" role="radiogroup" aria-label="Update channel">
        {CHANNELS.map(([c, name, desc]) => (
          <label key={c}>
            <input type="radio" name="updateChannel" value={c} checked={channel === c} onChange={() => chooseChannel(c)} />
            <strong>{name}</strong> — {desc}
          </label>
        ))}
      </div>
      <label>
        <input
          type="checkbox"
          checked={autoCheck}
          onChange={(e) => {
            const on = (e.currentTarget as HTMLInputElement).checked;
            setAutoCheck(on);
            writeFlag(KEYS.autoCheckUpdates, on);
          }}
        />
        <strong>Check for updates on startup</strong> — silent background check when the app opens
      </label>
      <div class="update-actions">
        <button type="button" class="btn-secondary btn-sm" disabled={busy} onClick={() => void check()}>
          Check for updates
        </button>
        {result?.available && (
          <button type="button" class="btn primary btn-sm" disabled={busy} onClick={() => void install()}>
            Install v{result.version ?? ""}
          </button>
        )}
      </div>
      {status && (
        <p class="knowledge-muted update-status" role="status">
          {status}
        </p>
      )}
    </section>
  );
}
