// The composer at the bottom of the chat: suggestions on an empty chat, the pending
// attachments, the text input, and the bar with the attach and run-as-shell buttons, the
// provider and model lists and the send button.
import { Sparkles, SquareTerminal } from "lucide-preact";
import type { JSX } from "preact";
import { memo } from "../common/memo";
import type { MutableRef } from "preact/hooks";
import { useLayoutEffect, useRef, useState } from "preact/hooks";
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
  /** Filled with what empties the text, for the chat view's draft. */
  clearText: MutableRef<() => void>;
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
  /** Sends the text; true when it went (the text is then emptied). */
  onSubmit: (text: string) => boolean;
  /** Runs the text as a shell command; true when it ran. */
  onDirectCommand: (text: string) => boolean;
  /** A note above the input (the chat will not be saved). */
  notice?: string | null;
}

type BarProps = Pick<
  ComposerProps,
  "isThinking" | "compact" | "provider" | "availability" | "headerModelValue" | "onProviderChange" | "onModelChange" | "attachments" | "onAttachmentsChange"
> & { blank: boolean; voice: boolean; dictation: boolean; listening: boolean; toggleDictation: () => void; onDirectCommand: () => void };

function ModelSelect(p: BarProps) {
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
  // The text is held here: a key renders the composer alone, and its bar only when the
  // text turns blank or not.
  const [text, setText] = useState("");
  p.clearText.current = () => setText("");
  const blank = !text.trim();
  // Dictation shows only where the web view can recognise speech, and listens only while
  // no request is in progress; a final transcript is added to the text.
  const typed = useLatest(text);
  const voiceOn = readFlag(KEYS.voiceInput);
  const dictation = useDictation(voiceOn && !p.isThinking, (t) => setText(withTranscript(typed.current, t)));
  // The input grows with its text (the style sheet caps its height). It is measured anew
  // only when the text overflows it or got shorter, so plain typing costs no layout; an
  // empty input (as after a send) takes its one-line height from the style sheet, unmeasured.
  const length = useRef(0);
  // Sent, the field is emptied (and, as a run starts, disabled) at the next drawing, which
  // a send holds until its request has left. Until then the field takes no input: a key
  // typed meanwhile would be added to the text sent, and emptying the field at once would
  // cost the page a frame before that request. That drawing changes the text, so it runs
  // the effect below.
  const clearing = useRef(false);
  useLayoutEffect(() => {
    clearing.current = false;
    const el = input.current;
    if (!el) return;
    const shorter = text.length < length.current;
    length.current = text.length;
    if (text === "") {
      el.style.height = "";
      return;
    }
    if (!shorter && el.scrollHeight <= el.clientHeight) return;
    el.style.height = "auto";
    el.style.height = `${el.scrollHeight}px`;
  }, [text]);
  const latest = useLatest(p);
  const sent = () => {
    // An empty field (attachments sent alone) is not drawn again, and has nothing to join.
    clearing.current = typed.current !== "";
    setText("");
  };
  const submit = () => {
    if (latest.current.onSubmit(typed.current)) sent();
  };
  const directCommand = useRef(() => {
    if (latest.current.onDirectCommand(typed.current)) sent();
  }).current;

  const onKeyDown = (e: JSX.TargetedKeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key !== "Enter" || e.shiftKey || e.isComposing) return;
    e.preventDefault();
    submit();
  };

  return (
    <form
      class="prompt-footer"
      onSubmit={(e) => {
        e.preventDefault();
        submit();
      }}
    >
      {p.showSuggestions && !p.compact && (
        <div class="prompt-suggestions" role="group" aria-label="Suggestions">
          {p.suggestions.map((s) => (
            <button key={s} type="button" class="suggestion-chip" disabled={p.isThinking} onClick={() => setText(s)}>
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
          value={text}
          disabled={p.isThinking}
          onBeforeInput={(e) => clearing.current && e.preventDefault()}
          onInput={(e) => setText((e.target as HTMLTextAreaElement).value)}
          onKeyDown={onKeyDown}
        />
        <ComposerBar
          blank={blank}
          isThinking={p.isThinking}
          compact={p.compact}
          provider={p.provider}
          availability={p.availability}
          headerModelValue={p.headerModelValue}
          onProviderChange={p.onProviderChange}
          onModelChange={p.onModelChange}
          attachments={p.attachments}
          onAttachmentsChange={p.onAttachmentsChange}
          voice={voiceOn}
          dictation={dictation.supported}
          listening={dictation.listening}
          toggleDictation={dictation.toggle}
          onDirectCommand={directCommand}
        />
      </div>
    </form>
  );
}

/** The bar under the input: attach, run as shell command, dictation, provider, model, send. */
const ComposerBar = memo(function ComposerBar(p: BarProps) {
  const blank = p.blank;
  return (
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
        {p.voice && p.dictation && !p.compact && (
          <DictationButton listening={p.listening} onToggle={p.toggleDictation} disabled={p.isThinking} />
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
  );
});
