// Keeps keyboard focus inside a modal dialog: while active, the first focusable element
// takes the focus, and Tab / Shift+Tab wrap around at the ends. A dialog that opens after a
// key press (not a click) shows the focus ring on that first element.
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

/** Whether the page's latest input was a key press rather than a pointer. */
let keyboardLast = false;
if (typeof document !== "undefined") {
  document.addEventListener("keydown", () => (keyboardLast = true), true);
  document.addEventListener("pointerdown", () => (keyboardLast = false), true);
}

/** Focuses an element; after a key press it is marked `data-focus-ring` until it loses the
 *  focus, so its ring shows even where the engine keeps :focus-visible for focus moved by
 *  the keys themselves. */
export function focusElement(el: HTMLElement): void {
  const ring = keyboardLast;
  if (ring) {
    el.setAttribute("data-focus-ring", "");
    el.addEventListener("blur", () => el.removeAttribute("data-focus-ring"), { once: true });
  }
  el.focus({ focusVisible: ring } as FocusOptions);
}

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
    focusElement(last);
    return true;
  }
  if (!e.shiftKey && active === last) {
    e.preventDefault();
    focusElement(first);
    return true;
  }
  return false;
}

export function useFocusTrap(ref: RefObject<HTMLElement>, active: boolean): void {
  useEffect(() => {
    const container = ref.current;
    if (!active || !container) return;
    const first = focusableElements(container)[0];
    if (first) focusElement(first);
    const onKey = (e: KeyboardEvent) => {
      trapTab(container, e);
    };
    container.addEventListener("keydown", onKey);
    return () => container.removeEventListener("keydown", onKey);
  }, [ref, active]);
}
