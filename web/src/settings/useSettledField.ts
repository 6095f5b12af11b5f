// A text field whose value is saved once the typing settles: 400 ms after the last edit,
// at once when the field loses the focus, and when the field goes away with an edit still
// waiting. Each distinct value is saved once, so typing "gpt-4o" saves one value, not six.
// While the user is not editing, the field follows the value it is given.
import { useEffect, useRef, useState } from "preact/hooks";
import { useLatest } from "../common/useLatest";

export const SETTLE_MS = 400;

export interface SettledField {
  value: string;
  onInput: (e: Event) => void;
  onFocus: () => void;
  onBlur: () => void;
}

export function useSettledField(value: string, save: (text: string) => void, delay = SETTLE_MS): SettledField {
  const [text, setText] = useState(value);
  const saved = useRef(value);
  const latest = useRef(value);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const editing = useRef(false);
  const saveRef = useLatest(save);

  const flush = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
    if (latest.current === saved.current) return;
    saved.current = latest.current;
    saveRef.current(latest.current);
  };

  useEffect(() => {
    if (editing.current || timer.current !== null) return;
    saved.current = value;
    latest.current = value;
    setText(value);
  }, [value]);

  useEffect(() => flush, []);

  return {
    value: text,
    onInput: (e: Event) => {
      const next = (e.currentTarget as HTMLInputElement).value;
      latest.current = next;
      setText(next);
      if (timer.current !== null) clearTimeout(timer.current);
      timer.current = setTimeout(flush, delay);
    },
    onFocus: () => {
      editing.current = true;
    },
    onBlur: () => {
      editing.current = false;
      flush();
    },
  };
}
