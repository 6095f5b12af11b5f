// The "Diagnostics" section: the local error log and voice input, both kept in local
// storage. Voice input needs the web view's speech recognition; without it the box is
// disabled, unchecked and says so (the stored flag stays as it was).
import { FileWarning, Mic } from "lucide-preact";
import type { ComponentChildren } from "preact";
import { useState } from "preact/hooks";
import { speechRecognitionSupported } from "../attachments/dictation";
import { KEYS, readFlag, writeFlag } from "../common/storageKeys";

function StoredBox({ storageKey, disabled, children }: { storageKey: string; disabled?: boolean; children: ComponentChildren }) {
  const [on, setOn] = useState(() => readFlag(storageKey));
  return (
    <label class={disabled ? "settings-disabled" : undefined}>
      <input
        type="checkbox"
        checked={on && !disabled}
        disabled={disabled}
        onChange={(e) => {
          const next = (e.currentTarget as HTMLInputElement).checked;
          setOn(next);
          writeFlag(storageKey, next);
        }}
      />
      {children}
    </label>
  );
}

export function DiagnosticsSection() {
  const [speech] = useState(speechRecognitionSupported);
  return (
    <section class="settings-section">
      <h3 class="section-title">
        <FileWarning size={16} aria-hidden="true" />
        Diagnostics
      </h3>
      <p class="knowledge-muted">Optional local-only logs stored in app data. Nothing is sent to Tavrin or third parties.</p>
      <StoredBox storageKey={KEYS.errorLog}>
        <strong>Save agent errors locally</strong> — append structured errors to <code>error-log.jsonl</code> for
        debugging
      </StoredBox>
      <h4 class="section-subtitle">
        <Mic size={16} aria-hidden="true" />
        Voice input
      </h4>
      <p class="knowledge-muted">
        Push-to-talk dictation uses your browser/WebView speech engine (e.g. Apple or Google STT). Audio may be processed
        by the OS or browser vendor — not by Tavrin servers.
      </p>
      <StoredBox storageKey={KEYS.voiceInput} disabled={!speech}>
        <strong>Enable microphone dictation</strong> — mic button in the composer
        {speech ? "" : " (not supported in this WebView)"}
      </StoredBox>
    </section>
  );
}
