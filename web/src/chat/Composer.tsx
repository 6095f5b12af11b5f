// The composer at the bottom of the chat: suggestions on an empty chat, the pending
// attachments, the text input, and the bar with the attach and run-as-shell buttons, the
// provider and model lists and the send button.
import { Sparkles, SquareTerminal } from "lucide-preact";
import type { JSX } from "preact";
import { useLayoutEffect, useRef } from "preact/hooks";
import { useLatest } from "../common/useLatest";
import { AttachButton } from "../attachments/AttachButton";
import { AttachmentChips } from "../attachments/AttachmentChips";
import { useDictation, withTranscript } from "../attachments/dictation";
import { DictationButton } from "../attachments/DictationButton";
import { KEYS, readFlag } from "../common/storageKeys";
import { withShownModel, type LlmAvailability, type Provider } from "../prefs/llmPrefs";
import type { ChatAttachment } from "../common/ipc/types";

export const COMPOSER_INPUT_ID = "tavrin-composer-input";

export interface ComposerProps {
  input: string;
  setInput: (text: string) => void;
  isThinking: boolean;
  compact: boolean;
  showSuggestions: boolean;
  suggestions: string[];
  provider: Provider;
  availability: LlmAvailability;
  headerModelValue: string;
  onProviderChange: (p: string) => void;
  onModelChange: (m: string) => void;
  attachments: ChatAttachment[];
  onAttachmentsChange: (list: ChatAttachment[]) => void;
  onRemoveAttachment: (id: string) => void;
  onSubmit: () => void;
  onDirectCommand: () => void;
  /** A note above the input (the chat will not be saved). */
  notice?: string | null;
}

function ModelSelect(p: ComposerProps) {
  const offered = p.provider === "cloud" ? p.availability.cloudModels : p.availability.localModels;
  const list = withShownModel(offered, p.headerModelValue);
  return (
    <select
      class="composer-model-select"
      aria-label="Model"
      value={p.headerModelValue}
      disabled={list.length === 0}
      onChange={(e) => p.onModelChange((e.target as HTMLSelectElement).value)}
    >
      {list.length === 0 ? (
        <option value="">{p.provider === "cloud" ? "Add API key" : "Set Ollama URL"}</option>
      ) : (
        list.map((o) => (
          <option key={o.value} value={o.value}>
            {o.label}
          </option>
        ))
      )}
    </select>
  );
}

export function Composer(p: ComposerProps) {
  const input = useRef<HTMLTextAreaElement>(null);
  const blank = !p.input.trim();
  // Dictation shows only where the web view can recognise speech, and listens only while
  // no request is in progress; a final transcript is added to the text.
  const typed = useLatest(p.input);
  const voiceOn = readFlag(KEYS.voiceInput);
  const dictation = useDictation(voiceOn && !p.isThinking, (t) => p.setInput(withTranscript(typed.current, t)));
  // The input grows with its text (the style sheet caps its height). It is measured anew
  // only when the text overflows it or got shorter, so plain typing costs no layout; an
  // empty input (as after a send) takes its one-line height from the style sheet, unmeasured.
  const length = useRef(0);
  useLayoutEffect(() => {
    const el = input.current;
    if (!el) return;
    const shorter = p.input.length < length.current;
    length.current = p.input.length;
    if (p.input === "") {
      el.style.height = "";
      return;
    }
    if (!shorter && el.scrollHeight <= el.clientHeight) return;
    el.style.height = "auto";
    el.style.height = `${el.scrollHeight}px`;
  }, [p.input]);

  const onKeyDown = (e: JSX.TargetedKeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key !== "Enter" || e.shiftKey || e.isComposing) return;
    e.preventDefault();
    p.onSubmit();
  };

  return (
    <form
      class="prompt-footer"
      onSubmit={(e) => {
        e.preventDefault();
        p.onSubmit();
      }}
    >
      {p.showSuggestions && !p.compact && (
        <div class="prompt-suggestions" role="group" aria-label="Suggestions">
          {p.suggestions.map((s) => (
            <button key={s} type="button" class="suggestion-chip" disabled={p.isThinking} onClick={() => p.setInput(s)}>
              {s}
            </button>
          ))}
        </div>
      )}
      <div class="corvel-composer">
        {p.notice && (
          <p class="composer-notice" role="status">
            {p.notice}
          </p>
        )}
        <AttachmentChips attachments={p.attachments} disabled={p.isThinking} onRemove={p.onRemoveAttachment} />
        <textarea
          ref={input}
          id={COMPOSER_INPUT_ID}
          class="composer-input"
          rows={1}
          placeholder={p.provider === "local" ? "Ask Tavrin or type a shell command…" : "Ask Tavrin anything…"}
          aria-label="Message Tavrin"
          autocomplete="off"
          spellcheck={false}
          value={p.input}
          disabled={p.isThinking}
          onInput={(e) => p.setInput((e.target as HTMLTextAreaElement).value)}
          onKeyDown={onKeyDown}
        />
        <div class="composer-bar">
          <div class="composer-bar-left">
            <AttachButton
              pending={p.attachments}
              onChange={p.onAttachmentsChange}
              disabled={p.isThinking}
              showLabel={!p.compact && p.attachments.length === 0}
            />
            {p.provider === "local" && !p.compact && (
              <button
                type="button"
                class="composer-tool-btn"
                title="Run as shell command"
                aria-label="Run as shell command"
                disabled={p.isThinking || blank}
                onClick={p.onDirectCommand}
              >
                <SquareTerminal size={16} aria-hidden="true" />
              </button>
            )}
            {voiceOn && dictation.supported && !p.compact && (
              <DictationButton listening={dictation.listening} onToggle={dictation.toggle} disabled={p.isThinking} />
            )}
          </div>
          <div class="composer-bar-right">
            {!p.compact && (
              <>
                <select
                  class="composer-provider-select"
                  aria-label="Provider"
                  value={p.provider}
                  onChange={(e) => p.onProviderChange((e.target as HTMLSelectElement).value)}
                >
                  <option value="cloud" disabled={!p.availability.cloudConfigured}>
                    Cloud
                  </option>
                  <option value="local" disabled={!p.availability.localConfigured}>
                    Local
                  </option>
                </select>
                <ModelSelect {...p} />
              </>
            )}
            <button
              type="submit"
              class="composer-send"
              title="Send"
              aria-label="Send"
              disabled={p.isThinking || (blank && p.attachments.length === 0)}
            >
              <Sparkles size={18} aria-hidden="true" />
            </button>
          </div>
        </div>
      </div>
    </form>
  );
}
