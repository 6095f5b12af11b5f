// memo(component, same?): the component renders again only when its props are not the same
// as `same` judges them, by default a shallow comparison (as React's memo and preact/compat's
// make). The page has this one function instead of preact/compat, whose import hooks into
// every element the page creates and every event it handles (renaming and copying props the
// page does not use) and is parsed at start-up for the sake of memo alone.
import { createElement, type Component, type ComponentChild, type FunctionComponent } from "preact";

function sameProps(a: object, b: object): boolean {
  for (const k in a) if (!(k in b)) return false;
  for (const k in b) if ((a as Record<string, unknown>)[k] !== (b as Record<string, unknown>)[k]) return false;
  return true;
}

export function memo<P extends object>(
  render: (props: P) => ComponentChild,
  same: (prev: P, next: P) => boolean = sameProps,
): FunctionComponent<P> {
  function Memo(this: Component<P>, props: P) {
    this.shouldComponentUpdate = (next: P) => !same(this.props, next);
    return createElement(render as FunctionComponent<P>, props);
  }
  Memo.displayName = `Memo(${render.name})`;
  return Memo;
}
