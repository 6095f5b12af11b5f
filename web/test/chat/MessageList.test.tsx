// @vitest-environment happy-dom
import { act, cleanup, render, waitFor } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { MessageList } from "../../src/chat/MessageList";
import { newThinkingText } from "../../src/chat/thinkingText";
import type { ChatViewMessage } from "../../src/common/messages";

vi.mock("../../src/terminal/LiveTerminal", () => ({ LiveTerminal: () => null }));

// The page has no layout here: each drawn message is 100 px high, a box the height its style
// gives, stacked in the list's order, and the list shows 600 px of it.
const MESSAGE_PX = 100;
const VIEW_PX = 600;
const heightOf = (el: HTMLElement) =>
  el.classList.contains("msg-far") ? parseFloat(el.style.height) : el.querySelectorAll(".msg").length * MESSAGE_PX;

function fakeLayout() {
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
    const list = this.closest<HTMLElement>(".chat-scroll");
    if (!list) return new DOMRect(0, 0, 0, 0);
    if (this === list) return new DOMRect(0, 0, 800, VIEW_PX);
    const box = this.parentElement === list ? this : this.closest<HTMLElement>(".chat-scroll > *");
    let top = -list.scrollTop;
    for (const child of Array.from(list.children) as HTMLElement[]) {
      if (child === box) break;
      top += heightOf(child);
    }
    return new DOMRect(0, top, 800, box ? heightOf(box) : 0);
  });
  Object.defineProperty(HTMLElement.prototype, "clientHeight", { configurable: true, get: () => VIEW_PX });
}

const scrolledTo = new Map<number, number>();
beforeEach(() => {
  fakeLayout();
  scrolledTo.clear();
  HTMLElement.prototype.scrollIntoView = function (this: HTMLElement) {
    scrolledTo.set(Number(this.dataset.index), (scrolledTo.get(Number(this.dataset.index)) ?? 0) + 1);
  };
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function chat(n: number): ChatViewMessage[] {
  return Array.from({ length: n }, (_, i) => ({ role: i % 2 ? "user" : "assistant", text: `Message ${i}: text of message number ${i}` }));
}

const thinking = newThinkingText();
const listOf = (messages: ChatViewMessage[], chatKey = "c1") => (
  <MessageList messages={messages} chatKey={chatKey} showWelcome={false} isThinking={false} thinking={thinking} onStop={() => undefined} />
);

const kept = (list: HTMLElement) => Array.from(list.querySelectorAll<HTMLElement>(".msg-far-text")).map((m) => Number(m.dataset.index));

/** The list of `messages`, once the far messages' text is in for the find (just after it
 *  opens). */
async function show(messages: ChatViewMessage[]) {
  const view = render(listOf(messages));
  const list = view.container.querySelector<HTMLElement>(".chat-scroll")!;
  await waitFor(() => expect(kept(list).length).toBeGreaterThan(0));
  return { view, list };
}

const drawn = (list: HTMLElement) => Array.from(list.querySelectorAll<HTMLElement>(".msg")).map((m) => Number(m.dataset.index));
async function scrollTo(list: HTMLElement, top: number) {
  list.scrollTop = top;
  list.dispatchEvent(new Event("scroll"));
  // The list looks at the scroll on the next frame.
  await act(() => new Promise((resolve) => requestAnimationFrame(() => resolve(undefined))));
}

describe("a long chat's message list", () => {
  it("draws only the newest messages of 1,000, and keeps every other one's text for the find, each once", async () => {
    const messages = chat(1000);
    const { list } = await show(messages);
    const shown = drawn(list);
    expect(shown.length).toBeLessThanOrEqual(80);
    expect(shown).toContain(999);
    const all = [...shown, ...kept(list)].sort((a, b) => a - b);
    expect(all).toEqual(messages.map((_, i) => i));
    const far = list.querySelector<HTMLElement>(`.msg-far-text[data-index="5"]`)!;
    expect(far.getAttribute("hidden")).toBe("until-found");
    expect(far.textContent).toContain("text of message number 5");
    // The boxes stand in for the whole chat: each far group has a height.
    for (const box of Array.from(list.querySelectorAll<HTMLElement>(".msg-far"))) expect(parseFloat(box.style.height)).toBeGreaterThan(0);
  });

  it("scrolled far up, draws the messages there and puts the newest away, the last group excepted", async () => {
    const { list } = await show(chat(1000));
    // Group sizes measured by the browser are not reported here: every far box keeps its
    // estimate, so find where message 300 lies from the boxes themselves.
    const box = list.querySelector<HTMLElement>(`.msg-far-text[data-index="300"]`)!.closest<HTMLElement>(".msg-far")!;
    await scrollTo(list, box.getBoundingClientRect().top + list.scrollTop);
    await waitFor(() => expect(drawn(list)).toContain(300));
    const shown = drawn(list);
    expect(shown).not.toContain(950);
    expect(shown).toContain(999);
    expect(shown.length).toBeLessThanOrEqual(100);
    expect([...shown, ...kept(list)].sort((a, b) => a - b)).toEqual(chat(1000).map((_, i) => i));
  });

  it("another chat, and the first one again, open at their ends whatever was drawn before", async () => {
    const first = chat(1000);
    const { view, list: el } = await show(first);
    await scrollTo(el, 0);
    await waitFor(() => expect(drawn(el)).toContain(0));
    const other = chat(500);
    view.rerender(listOf(other, "c2"));
    expect(drawn(el)).toContain(499);
    expect(drawn(el)).not.toContain(0);
    view.rerender(listOf(first, "c1"));
    expect(drawn(el)).toContain(999);
    expect(drawn(el)).not.toContain(0);
    await waitFor(() => expect(kept(el).length).toBeGreaterThan(0));
    expect([...drawn(el), ...kept(el)].sort((a, b) => a - b)).toEqual(first.map((_, i) => i));
  });

  it("a find that matches a far message's text draws it and scrolls it into view", async () => {
    const { list } = await show(chat(1000));
    const far = list.querySelector<HTMLElement>(`.msg-far-text[data-index="5"]`)!;
    // What the browser does before it shows a match in a hidden-until-found element.
    act(() => {
      far.dispatchEvent(new Event("beforematch", { bubbles: true }));
    });
    await waitFor(() => expect(drawn(list)).toContain(5));
    expect(scrolledTo.get(5)).toBe(1);
    expect(list.querySelector(`.msg[data-index="5"]`)!.textContent).toContain("text of message number 5");
  });

  it("a selection keeps its messages drawn while the list scrolls away from them", async () => {
    const { list } = await show(chat(1000));
    const text = list.querySelector<HTMLElement>(`.msg[data-index="970"] .msg-text`)!;
    const range = document.createRange();
    range.selectNodeContents(text);
    document.getSelection()!.addRange(range);
    await act(async () => {
      document.dispatchEvent(new Event("selectionchange"));
    });
    await scrollTo(list, 0);
    await waitFor(() => expect(drawn(list)).toContain(0));
    expect(drawn(list)).toContain(970);
    document.getSelection()!.removeAllRanges();
    await act(async () => {
      document.dispatchEvent(new Event("selectionchange"));
    });
    await waitFor(() => expect(drawn(list)).not.toContain(970));
  });
});

describe("the thinking message", () => {
  it("shows a turning icon, Thinking and Stop; the turn is on a box around the icon, not on its SVG", () => {
    const onStop = vi.fn();
    const view = render(<MessageList messages={chat(2)} chatKey="c1" showWelcome={false} isThinking thinking={thinking} onStop={onStop} />);
    const header = view.container.querySelector<HTMLElement>(".msg.thinking .thinking-header")!;
    expect(header.textContent).toContain("Thinking");
    // A transform animated on an SVG element is restyled and repainted by the page on every
    // frame; on a box the compositor turns it alone.
    const turning = header.querySelector(".spinning")!;
    expect(turning).toBeInstanceOf(HTMLElement);
    expect(turning.querySelector("svg")).not.toBeNull();
    expect(header.querySelector("svg.spinning")).toBeNull();
    header.querySelector<HTMLButtonElement>("button")!.click();
    expect(onStop).toHaveBeenCalledOnce();
  });
});
