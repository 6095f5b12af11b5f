// @vitest-environment happy-dom
import { act, cleanup, render, waitFor } from "@testing-library/preact";
import { useState } from "preact/hooks";
import { afterEach, expect, it } from "vitest";
import { holdDrawing } from "../../src/common/drawHold";

afterEach(cleanup);

let setCount: (n: number) => void = () => undefined;
function Counter() {
  const [n, set] = useState(0);
  setCount = set;
  return <p>{n}</p>;
}

const microtasks = async () => {
  for (let i = 0; i < 5; i++) await new Promise<void>((resolve) => queueMicrotask(resolve));
};

it("keeps state changes off the screen while held, and draws them all on release", async () => {
  const view = render(<Counter />);
  const release = holdDrawing(60000);
  setCount(1);
  setCount(2);
  await microtasks();
  expect(view.container.textContent).toBe("0");
  await act(() => release());
  expect(view.container.textContent).toBe("2");
});

it("ends a hold by itself once its limit has passed", async () => {
  const view = render(<Counter />);
  holdDrawing(20);
  setCount(5);
  await microtasks();
  expect(view.container.textContent).toBe("0");
  await waitFor(() => expect(view.container.textContent).toBe("5"));
});

it("takes a replaced hold's release for nothing", async () => {
  const view = render(<Counter />);
  const first = holdDrawing(60000);
  const second = holdDrawing(60000);
  setCount(7);
  first();
  await microtasks();
  expect(view.container.textContent).toBe("0");
  await act(() => second());
  expect(view.container.textContent).toBe("7");
});
