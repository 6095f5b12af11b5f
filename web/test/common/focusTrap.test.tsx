// @vitest-environment happy-dom
import { fireEvent, render } from "@testing-library/preact";
import { useRef } from "preact/hooks";
import { describe, expect, it } from "vitest";
import { useFocusTrap } from "../../src/common/focusTrap";

function Dialog() {
  const card = useRef<HTMLDivElement>(null);
  useFocusTrap(card, true);
  return (
    <div ref={card} role="dialog">
      <button type="button">Deny</button>
      <button type="button">Allow</button>
    </div>
  );
}

describe("focus trap", () => {
  it.each([
    ["a key press", () => fireEvent.keyDown(document.body, { key: "Enter" }), true],
    ["a click", () => fireEvent.pointerDown(document.body), false],
  ])("a dialog opened after %s focuses its first button, ringed: %s", (_n, input, ringed) => {
    input();
    const view = render(<Dialog />);
    const deny = view.getByRole("button", { name: "Deny" });
    expect(document.activeElement).toBe(deny);
    expect(deny.hasAttribute("data-focus-ring")).toBe(ringed);
    view.unmount();
  });

  it("drops the ring mark when the focus moves on", () => {
    fireEvent.keyDown(document.body, { key: "Enter" });
    const view = render(<Dialog />);
    const deny = view.getByRole("button", { name: "Deny" });
    view.getByRole("button", { name: "Allow" }).focus();
    expect(deny.hasAttribute("data-focus-ring")).toBe(false);
    view.unmount();
  });
});
