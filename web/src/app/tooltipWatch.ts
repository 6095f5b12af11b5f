// The desktop's web view draws an element's title as a native tooltip and updates it only
// when the pointer moves, so a tooltip outlives its control under a resting pointer: the
// Stop button removed when its run ends, a pane's close button, or the mode chip a window
// mode switch has moved away from under the pointer. The watcher notes the titled element
// under the pointer and, once a change of the page has taken it away or the viewport has
// changed size, asks the window (after the next frame's layout) to hit-test the resting
// pointer again.

/** Starts watching `doc`; returns the function that stops it. */
export function watchTooltips(doc: Document, refresh: () => void): () => void {
  const win = doc.defaultView;
  let titled: Element | null = null;
  let pending = false;
  const ask = () => {
    if (!titled || pending) return;
    titled = null;
    pending = true;
    const run = () => {
      pending = false;
      refresh();
    };
    if (win?.requestAnimationFrame) win.requestAnimationFrame(run);
    else setTimeout(run, 0);
  };
  const onOver = (e: Event) => {
    titled = e.target instanceof Element ? e.target.closest("[title]") : null;
  };
  const onLeave = () => {
    titled = null;
  };
  const observer = new MutationObserver(() => {
    if (titled && !titled.isConnected) ask();
  });
  doc.addEventListener("pointerover", onOver, true);
  doc.documentElement.addEventListener("pointerleave", onLeave);
  win?.addEventListener("resize", ask);
  observer.observe(doc.body, { childList: true, subtree: true });
  return () => {
    observer.disconnect();
    doc.removeEventListener("pointerover", onOver, true);
    doc.documentElement.removeEventListener("pointerleave", onLeave);
    win?.removeEventListener("resize", ask);
  };
}
