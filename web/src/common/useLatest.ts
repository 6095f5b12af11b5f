// The value of the latest render, for code that runs later than the render that set it up:
// handlers registered once, timers, and the rest of an operation after an await. The
// returned ref is the same on every render, and its `current` is the value passed last.
import { useRef, type MutableRef } from "preact/hooks";

export function useLatest<T>(value: T): MutableRef<T> {
  const ref = useRef(value);
  ref.current = value;
  return ref;
}
