// The terminal widget writes its theme (colours, font) and its cell sizes into style
// elements it creates at run time. The desktop window's content policy applies no style
// element that a script creates, so there the widget would draw without its font, colours
// and sizes. This mirrors the text of the widget's style elements into constructed style
// sheets adopted by the document, which the policy does not govern, and follows every
// rewrite the widget makes (it writes the sizes anew on each fit). Where the policy is
// absent both apply; they hold the same rules.

type Adopting = Pick<Document, "adoptedStyleSheets">;

/** Mirrors the style elements under `root` until the returned function is called. */
export function adoptWidgetStyles(root: HTMLElement, doc: Adopting = document): () => void {
  if (typeof CSSStyleSheet === "undefined" || !Array.isArray(doc.adoptedStyleSheets)) return () => undefined;
  const mirrors = new Map<HTMLStyleElement, { sheet: CSSStyleSheet; text: string }>();
  const sync = () => {
    const seen = new Set<HTMLStyleElement>();
    for (const el of Array.from(root.querySelectorAll("style"))) {
      seen.add(el);
      const text = el.textContent ?? "";
      let m = mirrors.get(el);
      if (!m) {
        m = { sheet: new CSSStyleSheet(), text: "" };
        mirrors.set(el, m);
        doc.adoptedStyleSheets = [...doc.adoptedStyleSheets, m.sheet];
      }
      if (m.text !== text) {
        m.sheet.replaceSync(text);
        m.text = text;
      }
    }
    const gone = [...mirrors.keys()].filter((el) => !seen.has(el));
    if (gone.length > 0) drop(gone);
  };
  const drop = (els: HTMLStyleElement[]) => {
    const sheets = new Set(els.map((el) => mirrors.get(el)!.sheet));
    els.forEach((el) => mirrors.delete(el));
    doc.adoptedStyleSheets = doc.adoptedStyleSheets.filter((s) => !sheets.has(s));
  };
  const watch = new MutationObserver(sync);
  watch.observe(root, { subtree: true, childList: true, characterData: true });
  sync();
  return () => {
    watch.disconnect();
    drop([...mirrors.keys()]);
  };
}
