// The desktop's web view draws an element's title as a native tooltip and updates it only
// when the pointer moves, so a control removed under a resting pointer (the Stop button when
// its run ends, a pane's close button) would leave its tooltip standing. The watcher notes
// the titled element under the pointer and, once a change of the page has taken it away,
// asks the window to hit-test the resting pointer again.

/** Starts watching `doc`; returns the function that stops it. */
export function watchTooltips(doc: Document, refresh: () => void): () => void {
  let titled: Element | null = null;
  const onOver = (e: Event) => {
    titled = e.target instanceof Element ? e.target.closest("[title]") : null;
  };
  const onLeave = () => {
    titled = null;
  };
  const observer = new MutationObserver(() => {
    if (titled && !titled.isConnected) {
      titled = null;
      refresh();
    }
  });
  doc.addEventListener("pointerover", onOver, true);
  doc.documentElement.addEventListener("pointerleave", onLeave);
  observer.observe(doc.body, { childList: true, subtree: true });
  return () => {
    observer.disconnect();
    doc.removeEventListener("pointerover", onOver, true);
    doc.documentElement.removeEventListener("pointerleave", onLeave);
  };
}
