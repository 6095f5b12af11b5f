// Dictation with the web view's speech recognition: one spoken phrase becomes text for the
// composer. `useDictation` keeps a recogniser while dictation is enabled; it is aborted
// when dictation is turned off or the composer goes away. Recognition errors only end
// listening.
import { useCallback, useEffect, useRef, useState } from "preact/hooks";
import { useLatest } from "../common/useLatest";

interface RecognitionResult {
  isFinal: boolean;
  0: { transcript: string };
}

export interface RecognitionResultEvent {
  resultIndex: number;
  results: ArrayLike<RecognitionResult>;
}

export interface Recognition {
  continuous: boolean;
  interimResults: boolean;
  lang: string;
  onresult: ((e: RecognitionResultEvent) => void) | null;
  onend: (() => void) | null;
  onerror: (() => void) | null;
  start(): void;
  stop(): void;
  abort(): void;
}

type RecognitionConstructor = new () => Recognition;

/** The web view's speech-recognition constructor, standard or WebKit-prefixed, if any. */
export function recognitionConstructor(w: object = window): RecognitionConstructor | null {
  const g = w as { SpeechRecognition?: RecognitionConstructor; webkitSpeechRecognition?: RecognitionConstructor };
  return g.SpeechRecognition ?? g.webkitSpeechRecognition ?? null;
}

export function speechRecognitionSupported(): boolean {
  return recognitionConstructor() !== null;
}

/** The final transcripts from the event's first changed result on, joined and trimmed. */
export function finalTranscript(e: RecognitionResultEvent): string {
  let text = "";
  for (let i = e.resultIndex; i < e.results.length; i++) {
    const r = e.results[i];
    if (r.isFinal) text += r[0].transcript;
  }
  return text.trim();
}

/** The composer's text with a dictated phrase: the trimmed input, a blank and the phrase,
 *  or the phrase alone when the input is blank. */
export function withTranscript(input: string, transcript: string): string {
  const typed = input.trim();
  return typed ? `${typed} ${transcript}` : transcript;
}

export interface Dictation {
  listening: boolean;
  supported: boolean;
  toggle: () => void;
}

export function useDictation(enabled: boolean, onFinalTranscript: (text: string) => void): Dictation {
  const [Ctor] = useState(() => recognitionConstructor());
  const [listening, setListening] = useState(false);
  const recognition = useRef<Recognition | null>(null);
  const onText = useLatest(onFinalTranscript);

  useEffect(() => {
    if (!enabled || !Ctor) return;
    const r = new Ctor();
    r.continuous = false;
    r.interimResults = true;
    r.lang = (typeof navigator !== "undefined" && navigator.language) || "en-US";
    r.onresult = (e) => {
      const text = finalTranscript(e);
      if (text) onText.current(text);
    };
    r.onend = () => setListening(false);
    r.onerror = () => setListening(false);
    recognition.current = r;
    return () => {
      try {
        r.abort();
      } catch {
        // An aborted recogniser has nothing more to say.
      }
      recognition.current = null;
      setListening(false);
    };
  }, [enabled, Ctor]);

  const toggle = useCallback(() => {
    const r = recognition.current;
    if (!r || !enabled) return;
    if (listening) {
      r.stop();
      setListening(false);
      return;
    }
    try {
      r.start();
      setListening(true);
    } catch {
      setListening(false);
    }
  }, [enabled, listening]);

  return { listening, supported: Ctor !== null, toggle };
}
