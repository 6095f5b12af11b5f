// Keeps keyboard focus inside a modal dialog: while active, the first focusable element
// takes the focus, and Tab / Shift+Tab wrap around at the ends.
import { useEffect } from "preact/hooks";
import type { RefObject } from "preact";

const FOCUSABLE = [
  "button:not([disabled])",
  "[href]",
  "input:not([disabled])",
  "select:not([disabled])",
  "textarea:not([disabled])",
  "[tabindex]",
].join(",");

/** The focusable elements of a container that are rendered or hold the focus. */
export function focusableElements(container: HTMLElement): HTMLElement[] {
  return [...container.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (el) =>
      el.getAttribute("tabindex") !== "-1" && (el.offsetParent !== null || el === document.activeElement),
  );
}

/** Handles one Tab press inside the container; true when it moved the focus itself. */
export function trapTab(container: HTMLElement, e: KeyboardEvent): boolean {
  if (e.key !== "Tab") return false;
  const items = focusableElements(container);
  if (items.length === 0) return false;
  const first = items[0];
  const last = items[items.length - 1];
  const active = document.activeElement;
  if (e.shiftKey && active === first) {
    e.preventDefault();
    last.focus();
    return true;
  }
  if (!e.shiftKey && active === last) {
    e.preventDefault();
    first.focus();
    return true;
  }
  return false;
}

export function useFocusTrap(ref: RefObject<HTMLElement>, active: boolean): void {
  useEffect(() => {
    const container = ref.current;
    if (!active || !container) return;
    focusableElements(container)[0]?.focus();
    const onKey = (e: KeyboardEvent) => {
      trapTab(container, e);
    };
    container.addEventListener("keydown", onKey);
    return () => container.removeEventListener("keydown", onKey);
  }, [ref, active]);
}
