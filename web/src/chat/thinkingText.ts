// The thinking text the chat shows while a request runs, held outside the frame's state:
// it changes several times a model step and ten times a second while a command streams,
// and each change renders only what shows it (the thinking message, and the list when the
// text's line count changes), not the whole page.
import { useEffect, useState } from "preact/hooks";

export interface ThinkingText {
  get(): string;
  set(text: string): void;
  subscribe(fn: (text: string) => void): () => void;
}

export function newThinkingText(): ThinkingText {
  let text = "";
  const listeners = new Set<(text: string) => void>();
  return {
    get: () => text,
    set(next) {
      if (next === text) return;
      text = next;
      for (const fn of [...listeners]) fn(text);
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
