// A dialog for one secret: a password field whose text is handed to the save action and
// then dropped. The text is cleared whenever the dialog opens or closes, so a typed key
// stays in the page only while the dialog shows it. Escape closes this dialog before any
// layer under it (the settings pane), and its overlay ignores clicks.
import { KeyRound, X } from "lucide-preact";
import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import { useFocusTrap } from "../common/focusTrap";
import { failureText } from "../common/failure";
import { useLatest } from "../common/useLatest";
import { fieldText, SecretInput } from "./fields";

export interface SecretKeyDialogProps {
  open: boolean;
  title: string;
  description: string;
  confirmLabel?: string;
  onClose: () => void;
  onSave: (text: string) => Promise<void>;
}

/** While `active`, Escape runs `onEscape` and reaches no other listener of the window. The
 *  listener goes with the layout (not after the next paint), so the Escape right after the
 *  one that closed the dialog already reaches the layer under it. */
export function useEscapeFirst(active: boolean, onEscape: () => void): void {
  const latest = useLatest({ active, onEscape });
  useLayoutEffect(() => {
    if (!active) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || !latest.current.active) return;
      e.stopImmediatePropagation();
      e.preventDefault();
      latest.current.onEscape();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [active]);
}

export function SecretKeyDialog({ open, title, description, confirmLabel = "Save", onClose, onSave }: SecretKeyDialogProps) {
  const [text, setText] = useState("");
  const [error, setError] = useState("");
  const [saving, setSaving] = useState(false);
  const card = useRef<HTMLDivElement>(null);
  const field = useRef<HTMLInputElement>(null);

  useEffect(() => {
    setText("");
    setError("");
    setSaving(false);
  }, [open]);

  const close = () => {
    setText("");
    onClose();
  };
  useEscapeFirst(open, close);
  useFocusTrap(card, open);
  useEffect(() => {
    if (open) field.current?.focus();
  }, [open]);

  if (!open) return null;

  const submit = async (e: Event) => {
    e.preventDefault();
    setError("");
    const key = text.trim();
    if (!key) {
      setError("Enter a key before saving.");
      return;
    }
    setSaving(true);
    try {
      await onSave(key);
      setText("");
      onClose();
    } catch (err) {
      setError(failureText(err));
    } finally {
      setSaving(false);
    }
  };

  return (
    <div class="modal-overlay secret-key-overlay">
      <div
        ref={card}
        class="onboarding-card secret-key-modal"
        role="dialog"
        aria-modal="true"
        aria-labelledby="secret-key-title"
      >
        <div class="secret-key-header">
          <KeyRound size={20} class="accent-icon" aria-hidden="true" />
          <h2 id="secret-key-title" class="secret-key-title">
            {title}
          </h2>
          <button type="button" class="icon-btn" aria-label="Close" title="Close" onClick={close}>
            <X size={18} aria-hidden="true" />
          </button>
        </div>
        <p class="secret-key-desc">{description}</p>
        <form class="onboarding-form" onSubmit={(e) => void submit(e)}>
          <label for="secret-key-input">New key</label>
          <SecretInput
            inputRef={field}
            id="secret-key-input"
            placeholder="Paste your API key"
            value={text}
            onInput={(e) => setText(fieldText(e))}
          />
          <p class="secret-key-hint">Stored in your system keychain. The key is never shown after saving.</p>
          {error && (
            <p class="onboarding-error" role="alert">
              {error}
            </p>
          )}
          <div class="onboarding-actions">
            <button type="button" class="btn secondary" onClick={close}>
              Cancel
            </button>
            <button type="submit" class="btn primary" disabled={saving}>
              {saving ? "Saving…" : confirmLabel}
            </button>
          </div>
        </form>
      </div>
    </div>
  );
}
