// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from "vitest";
import { focusBack } from "../../src/common/paneFocus";

/** A text field that refuses the focus for its first `refusals` calls, as one still inert
 *  behind a pane that was just closed. */
function refusingField(refusals: number): HTMLTextAreaElement {
  const el = document.createElement("textarea");
  document.body.append(el);
  const focus = el.focus.bind(el);
  let left = refusals;
  el.focus = () => {
    if (left-- > 0) return;
    focus();
  };
  return el;
}

const nextFrames = async (n: number) => {
  for (let i = 0; i < n; i++) await new Promise((r) => requestAnimationFrame(() => r(undefined)));
};

describe("focus given back after a pane closes", () => {
  afterEach(() => {
    document.body.replaceChildren();
    vi.restoreAllMocks();
  });

  it("reaches an element that refuses it at first, on a later frame", async () => {
    const field = refusingField(3);
    focusBack(field);
    expect(document.activeElement).not.toBe(field);
    await nextFrames(5);
    expect(document.activeElement).toBe(field);
  });

  it("leaves the focus where the user put it meanwhile", async () => {
    const field = refusingField(1);
    const other = document.createElement("button");
    document.body.append(other);
    focusBack(field);
    other.focus();
    await nextFrames(3);
    expect(document.activeElement).toBe(other);
  });
});
