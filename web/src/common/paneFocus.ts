// Keeps keyboard focus inside a pane drawn over the chat (settings, knowledge) while it is
// open: on opening, the pane's heading (or else its first control) takes the focus; Tab and
// Shift+Tab wrap around inside the pane, also from the heading; on closing, the focus goes
// back to the element that had it before, when that element is still in the page.
import { useEffect, useRef } from "preact/hooks";
import type { RefObject } from "preact";
import { focusableElements } from "./focusTrap";

/** Handles one Tab press inside the pane; true when it moved the focus itself. */
export function wrapTab(container: HTMLElement, e: KeyboardEvent): boolean {
  if (e.key !== "Tab") return false;
  const items = focusableElements(container);
  if (items.length === 0) return false;
  const at = items.indexOf(document.activeElement as HTMLElement);
  let next: HTMLElement | null = null;
  if (at === -1) next = e.shiftKey ? items[items.length - 1] : items[0];
  else if (e.shiftKey && at === 0) next = items[items.length - 1];
  else if (!e.shiftKey && at === items.length - 1) next = items[0];
  if (!next) return false;
  e.preventDefault();
  next.focus();
  return true;
}

/** How many frames a focus given back is tried again for. */
const FOCUS_BACK_FRAMES = 10;

/** Gives the focus to `el`. When the browser has not yet let it take the focus (the chat
 *  behind a closed pane can still count as inert until the page is restyled, which a loaded
 *  machine does late), it is tried again on the next frames, as long as nothing else has
 *  taken the focus meanwhile. */
export function focusBack(el: HTMLElement, frames = FOCUS_BACK_FRAMES): void {
  el.focus();
  if (document.activeElement === el || frames <= 0 || !el.isConnected) return;
  requestAnimationFrame(() => {
    const now = document.activeElement;
    if (now === null || now === document.body) focusBack(el, frames - 1);
  });
}

/** While `open`, the pane in `ref` holds the focus; `heading` is focused first when given. */
export function usePaneFocus(ref: RefObject<HTMLElement>, open: boolean, heading?: RefObject<HTMLElement>): void {
  // The element to give the focus back to is read while the opening renders: once the chat
  // behind is inert, the browser has already taken the focus from it.
  const before = useRef<HTMLElement | null>(null);
  const wasOpen = useRef(false);
  if (open && !wasOpen.current) before.current = document.activeElement instanceof HTMLElement ? document.activeElement : null;
  wasOpen.current = open;

  useEffect(() => {
    const pane = ref.current;
    if (!open || !pane) return;
    const first = heading?.current ?? focusableElements(pane)[0];
    first?.focus();
    const onKey = (e: KeyboardEvent) => {
      wrapTab(pane, e);
    };
    pane.addEventListener("keydown", onKey);
    return () => {
      pane.removeEventListener("keydown", onKey);
      // Effects run after the page is drawn, so the chat behind is no longer inert here.
      const back = before.current;
      before.current = null;
      if (back && back !== document.body && back.isConnected) focusBack(back);
    };
  }, [ref, open, heading]);
}
