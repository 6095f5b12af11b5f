// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ChatHistoryList, windowRows } from "../../src/chats/ChatHistoryList";
import type { ChatSessionSummary } from "../../src/common/ipc/types";

afterEach(cleanup);

const COUNT = 5000;
const chats: ChatSessionSummary[] = Array.from({ length: COUNT }, (_, i) => ({
  id: `chat-${i}`,
  title: `Chat number ${i}`,
  updated_at: 1_700_000_000 - i,
  preview: i % 7 ? `preview ${i}` : "",
}));

function list(activeId: string | null = "chat-0") {
  const onSelect = vi.fn();
  const onDelete = vi.fn();
  const view = render(<ChatHistoryList sessions={chats} activeId={activeId} onSelect={onSelect} onDelete={onDelete} />);
  const scroller = view.container.querySelector<HTMLElement>(".chat-history-scroll")!;
  const titles = () => [...view.container.querySelectorAll(".chat-history-title")].map((t) => t.textContent);
  const scrollTo = (top: number) => act(() => {
    scroller.scrollTop = top;
    fireEvent.scroll(scroller);
  });
  return { ...view, onSelect, onDelete, scroller, titles, scrollTo };
}

describe("ChatHistoryList with 5,000 chats", () => {
  it("draws the first rows in order, far fewer than all, in a list as tall as all of them", () => {
    const { container, titles } = list();
    const shown = titles();
    expect(shown.length).toBeGreaterThan(5);
    expect(shown.length).toBeLessThan(100);
    expect(shown).toEqual(chats.slice(0, shown.length).map((c) => c.title));
    const ul = container.querySelector<HTMLElement>(".chat-history-list")!;
    const rowTop = (n: number) => parseFloat(container.querySelectorAll<HTMLElement>(".chat-history-row")[n].style.top);
    const pitch = rowTop(1) - rowTop(0);
    expect(pitch).toBeGreaterThan(0);
    expect(parseFloat(ul.style.height)).toBe(COUNT * pitch);
    expect(container.querySelector(".chat-history-item.active .chat-history-title")?.textContent).toBe("Chat number 0");
  });

  it("scrolled to the end shows the last chat; a click there selects it, its delete button deletes it", () => {
    const { container, titles, scrollTo, onSelect, onDelete, getByRole } = list();
    scrollTo(1e9);
    const shown = titles();
    expect(shown.at(-1)).toBe(`Chat number ${COUNT - 1}`);
    expect(shown.length).toBeLessThan(100);
    const first = COUNT - shown.length;
    expect(shown).toEqual(chats.slice(first).map((c) => c.title));
    const last = container.querySelectorAll<HTMLElement>(".chat-history-item");
    fireEvent.click(last[last.length - 1]);
    expect(onSelect).toHaveBeenCalledWith(`chat-${COUNT - 1}`);
    fireEvent.click(getByRole("button", { name: `Delete Chat number ${COUNT - 2}` }));
    expect(onDelete).toHaveBeenCalledWith(`chat-${COUNT - 2}`);
    expect(onSelect).toHaveBeenCalledTimes(1);
  });

  it("keeps the row holding the keyboard focus while the list scrolls away from it", () => {
    const { container, titles, scrollTo } = list();
    scrollTo(100 * 56);
    const focusedTitle = titles()[3];
    const button = [...container.querySelectorAll<HTMLElement>(".chat-history-item")][3];
    act(() => button.focus());
    scrollTo(0);
    expect(document.activeElement).toBe(button);
    const shown = titles();
    expect(shown.at(-1)).toBe(focusedTitle);
    expect(shown.slice(0, -1)).toEqual(chats.slice(0, shown.length - 1).map((c) => c.title));
    act(() => button.blur());
    expect(titles()).not.toContain(focusedTitle);
  });

  it("with no chats shows \"No chats yet\"", () => {
    const view = render(<ChatHistoryList sessions={[]} activeId={null} onSelect={() => {}} onDelete={() => {}} />);
    expect(view.container.querySelector(".chat-history-empty")?.textContent).toBe("No chats yet");
    expect(view.container.querySelectorAll(".chat-history-row").length).toBe(0);
  });
});

describe("windowRows", () => {
  it.each([
    { name: "top of a long list", args: [5000, 50, 0, 500, -1], from: 0, to: 18 },
    { name: "middle", args: [5000, 50, 5000, 500, -1], from: 92, to: 118 },
    { name: "end", args: [5000, 50, 249_500, 500, -1], from: 4982, to: 5000 },
    { name: "short list", args: [3, 50, 0, 500, -1], from: 0, to: 3 },
  ])("$name", ({ args, from, to }) => {
    const [count, pitch, top, view, keep] = args;
    expect(windowRows(count, pitch, top, view, keep)).toEqual(Array.from({ length: to - from }, (_, k) => from + k));
  });

  it("adds the kept row before or after the window, in list order", () => {
    expect(windowRows(5000, 50, 5000, 500, 3)[0]).toBe(3);
    expect(windowRows(5000, 50, 0, 500, 4000).at(-1)).toBe(4000);
    expect(windowRows(5000, 50, 0, 500, 5).filter((i) => i === 5)).toHaveLength(1);
  });
});
