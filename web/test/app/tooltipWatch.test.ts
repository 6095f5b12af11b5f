// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from "vitest";
import { watchTooltips } from "../../src/app/tooltipWatch";

// Past the next frame, where the watcher asks.
const settle = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));

describe("tooltips of controls gone from under the pointer", () => {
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
  const over = (id: string) => document.getElementById(id)!.dispatchEvent(new Event("pointerover", { bubbles: true }));
  const remove = (id: string) => () => document.getElementById(id)!.remove();
  const resize = () => window.dispatchEvent(new Event("resize"));

  it.each([
    { name: "the titled control under the pointer is removed", hover: "stop", change: remove("stop"), calls: 1 },
    { name: "its icon is under the pointer and the control is removed", hover: "icon", change: remove("stop"), calls: 1 },
    { name: "the control's folder is removed", hover: "stop", change: remove("bar"), calls: 1 },
    { name: "the viewport changes size under a titled control", hover: "stop", change: resize, calls: 1 },
    { name: "a titled control away from the pointer is removed", hover: "text", change: remove("stop"), calls: 0 },
    { name: "a control without a title under the pointer is removed", hover: "plain", change: remove("plain"), calls: 0 },
    { name: "the viewport changes size under an untitled control", hover: "plain", change: resize, calls: 0 },
  ])("refreshes the pointer only when $name", async ({ hover, change, calls }) => {
    const refresh = page();
    over(hover);
    change();
    await settle();
    expect(refresh).toHaveBeenCalledTimes(calls);
  });

  it("asks once for one change, and not after the pointer has left the page", async () => {
    const refresh = page();
    over("stop");
    resize();
    document.getElementById("stop")!.remove();
    resize();
    await settle();
    document.getElementById("text")!.textContent = "changed";
    resize();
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
