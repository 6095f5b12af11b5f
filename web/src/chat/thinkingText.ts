// The thinking text the chat shows while a request runs, held outside the frame's state:
// it changes several times a model step and ten times a second while a command streams,
// and each change renders only what shows it (the thinking message, and the list when the
// text's line count changes), not the whole page. Those who show it hear of a change at
// once, unless they heard of one less than a tenth of a second ago: then of the newest text
// when that tenth is up. A quick agent run changes the text every few milliseconds; each
// change shown is a frame to draw, and a frame drawn holds up the run's next call.
import { useEffect, useState } from "preact/hooks";

export interface ThinkingText {
  get(): string;
  set(text: string): void;
  subscribe(fn: (text: string) => void): () => void;
}

/** The shortest time between two changes the listeners hear of. */
export const THINKING_SHOW_MS = 100;

export function newThinkingText(): ThinkingText {
  let text = "";
  const listeners = new Set<(text: string) => void>();
  let told = -Infinity;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const tell = () => {
    timer = null;
    told = performance.now();
    for (const fn of [...listeners]) fn(text);
  };
  return {
    get: () => text,
    set(next) {
      if (next === text) return;
      text = next;
      if (timer !== null) return;
      const wait = told + THINKING_SHOW_MS - performance.now();
      if (wait <= 0) tell();
      else timer = setTimeout(tell, wait);
    },
    subscribe(fn) {
      listeners.add(fn);
      return () => {
        listeners.delete(fn);
      };
    },
  };
}

/** What `pick` makes of the text; the caller renders again when that changes. */
export function useThinkingText<T extends string | number>(source: ThinkingText, pick: (text: string) => T): T {
  const [value, setValue] = useState<T>(() => pick(source.get()));
  useEffect(() => {
    setValue(pick(source.get()));
    return source.subscribe((text) => setValue(pick(text)));
    // `pick` is a pure reading of the text: a new one each render changes nothing.
  }, [source]);
  return value;
}
