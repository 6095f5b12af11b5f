// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from "vitest";
import { watchTooltips } from "../../src/app/tooltipWatch";

const settle = () => new Promise((r) => setTimeout(r, 0));

describe("tooltips of removed controls", () => {
  let stop: (() => void) | null = null;
  afterEach(() => {
    stop?.();
    stop = null;
    document.body.innerHTML = "";
  });

  function page() {
    document.body.innerHTML = `<div id="bar"><button id="stop" title="Stop"><svg id="icon"></svg></button>
      <button id="plain">Send</button></div><p id="text">text</p>`;
    const refresh = vi.fn();
    stop = watchTooltips(document, refresh);
    return refresh;
  }
  const over = (id: string) =>
    document.getElementById(id)!.dispatchEvent(new Event("pointerover", { bubbles: true }));

  it.each([
    { name: "the titled control under the pointer is removed", hover: "stop", remove: "stop", calls: 1 },
    { name: "its icon is under the pointer and the control is removed", hover: "icon", remove: "stop", calls: 1 },
    { name: "the control's folder is removed", hover: "stop", remove: "bar", calls: 1 },
    { name: "a titled control away from the pointer is removed", hover: "text", remove: "stop", calls: 0 },
    { name: "a control without a title under the pointer is removed", hover: "plain", remove: "plain", calls: 0 },
  ])("refreshes the pointer only when $name", async ({ hover, remove, calls }) => {
    const refresh = page();
    over(hover);
    document.getElementById(remove)!.remove();
    await settle();
    expect(refresh).toHaveBeenCalledTimes(calls);
  });

  it("asks once for one removal, and not after the pointer has left the page", async () => {
    const refresh = page();
    over("stop");
    document.getElementById("stop")!.remove();
    await settle();
    document.getElementById("text")!.textContent = "changed";
    await settle();
    expect(refresh).toHaveBeenCalledTimes(1);

    document.body.insertAdjacentHTML("beforeend", `<button id="again" title="Again"></button>`);
    over("again");
    document.documentElement.dispatchEvent(new Event("pointerleave"));
    document.getElementById("again")!.remove();
    await settle();
    expect(refresh).toHaveBeenCalledTimes(1);
  });
});
