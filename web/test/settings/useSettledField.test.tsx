// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render } from "@testing-library/preact";
import { useState } from "preact/hooks";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useSettledField } from "../../src/settings/useSettledField";

function Field({ initial, save }: { initial: string; save: (t: string) => void }) {
  const [value, setValue] = useState(initial);
  const field = useSettledField(value, (t) => {
    save(t);
    setValue(t);
  });
  return <input aria-label="field" {...field} />;
}

const type = (el: HTMLElement, text: string) => {
  let typed = "";
  for (const ch of text) {
    typed += ch;
    fireEvent.input(el, { target: { value: typed } });
    act(() => {
      vi.advanceTimersByTime(60);
    });
  }
};

describe("a field that saves once the typing settles", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  it("saves a typed word once, 400 ms after the last key, and not again on leaving", () => {
    const save = vi.fn();
    const { getByLabelText } = render(<Field initial="" save={save} />);
    const el = getByLabelText("field");
    fireEvent.focus(el);
    type(el, "gpt-4o");
    expect(save).not.toHaveBeenCalled();
    act(() => {
      vi.advanceTimersByTime(339);
    });
    expect(save).not.toHaveBeenCalled();
    act(() => {
      vi.advanceTimersByTime(1);
    });
    expect(save.mock.calls).toEqual([["gpt-4o"]]);
    fireEvent.blur(el);
    expect(save).toHaveBeenCalledTimes(1);
  });

  it("saves at once when the field loses the focus, and nothing when nothing changed", () => {
    const save = vi.fn();
    const { getByLabelText } = render(<Field initial="llama3.2" save={save} />);
    const el = getByLabelText("field") as HTMLInputElement;
    fireEvent.focus(el);
    fireEvent.blur(el);
    expect(save).not.toHaveBeenCalled();
    fireEvent.focus(el);
    type(el, "mistral");
    fireEvent.blur(el);
    expect(save.mock.calls).toEqual([["mistral"]]);
    act(() => {
      vi.advanceTimersByTime(1000);
    });
    expect(save).toHaveBeenCalledTimes(1);
    expect(el.value).toBe("mistral");
  });

  it("saves an edit still waiting when the field goes away", () => {
    const save = vi.fn();
    const { getByLabelText, unmount } = render(<Field initial="" save={save} />);
    type(getByLabelText("field"), "abc");
    unmount();
    expect(save.mock.calls).toEqual([["abc"]]);
  });
});
