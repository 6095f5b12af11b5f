// The composer's push-to-talk button; the composer places it while voice input is on,
// recognition is supported and the view is not compact.
import { Mic } from "lucide-preact";

export interface DictationButtonProps {
  listening: boolean;
  onToggle: () => void;
  /** While a request is in progress. */
  disabled: boolean;
}

export function DictationButton({ listening, onToggle, disabled }: DictationButtonProps) {
  return (
    <button
      type="button"
      class={`composer-tool-btn${listening ? " voice-listening" : ""}`}
      title={listening ? "Stop dictation" : "Dictate message (push-to-talk)"}
      aria-label={listening ? "Stop dictation" : "Start dictation"}
      aria-pressed={listening}
      disabled={disabled}
      onClick={onToggle}
    >
      <Mic size={18} aria-hidden="true" />
    </button>
  );
}
