// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render } from "@testing-library/preact";
import { afterEach, describe, expect, it } from "vitest";
import { StoreFaultBanner } from "../../src/chats/StoreFaultBanner";

afterEach(cleanup);

describe("StoreFaultBanner", () => {
  it("names the error and the file, and sets the file aside once per press", async () => {
    let finish: () => void = () => undefined;
    let presses = 0;
    const onSetAside = () => {
      presses++;
      return new Promise<void>((r) => (finish = r));
    };
    const { getByRole } = render(
      <StoreFaultBanner fault={{ code: "fs", message: "Chat store file is corrupted.", detail: "EOF while parsing a value at line 3 column 0" }} onSetAside={onSetAside} />,
    );
    const text = getByRole("alert").textContent ?? "";
    expect(text).toContain("Chat store file is corrupted.");
    expect(text).toContain("chats/store.json");
    const button = getByRole("button", { name: "Keep the damaged file and start a new store" }) as HTMLButtonElement;
    fireEvent.click(button);
    expect(button.disabled).toBe(true);
    fireEvent.click(button);
    expect(presses).toBe(1);
    await act(async () => finish());
    expect(button.disabled).toBe(false);
  });
});
