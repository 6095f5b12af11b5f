// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render, renderHook, waitFor } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import { AttachButton } from "../../src/attachments/AttachButton";
import { AttachmentChips } from "../../src/attachments/AttachmentChips";
import { useDictation, type Recognition, type RecognitionResultEvent } from "../../src/attachments/dictation";
import { fakeBridge } from "../support/fakeBridge";
import type { ChatAttachment } from "../../src/common/ipc/types";

afterEach(cleanup);

const staged = (i: number, name: string, kind = "text"): ChatAttachment => ({
  id: `${i}_10`, name, path: `/data/tavrin/chat-staging/${i}_10_${name}`, mime: "text/plain", kind, sizeBytes: 10,
});

describe("attach button", () => {
  function attach(pending: ChatAttachment[], answer: string[] | null, stage: (paths: string[]) => ChatAttachment[]) {
    const bridge = fakeBridge({
      "shell:dialog.open": () => answer,
      stage_chat_attachments: (a) => stage(a.sourcePaths),
    });
    const onChange = vi.fn();
    const view = render(<AttachButton pending={pending} onChange={onChange} disabled={false} showLabel />);
    fireEvent.click(view.getByRole("button", { name: "Attach pictures or files" }));
    return { bridge, onChange, view };
  }

  it("stages the picked files and appends the new ones; a file already pending is added once", async () => {
    const { bridge, onChange } = attach([staged(0, "a.txt")], ["/h/a.txt", "/h/b.md"], (p) => p.map((x, i) => staged(i, x.split("/").pop()!)));
    await waitFor(() => expect(onChange).toHaveBeenCalledTimes(1));
    expect(onChange.mock.calls[0][0].map((a: ChatAttachment) => a.name)).toEqual(["a.txt", "b.md"]);
    expect(bridge.calls[0]).toEqual([
      "shell:dialog.open",
      {
        multiple: true,
        directory: false,
        filters: [
          { name: "Images", extensions: ["png", "jpg", "jpeg", "gif", "webp", "heic"] },
          { name: "Documents", extensions: ["txt", "md", "markdown", "json", "csv", "pdf", "xml", "html", "htm"] },
        ],
      },
    ]);
  });

  it("a cancelled picker stages nothing; a staging failure (eleven files) adds nothing and only logs", async () => {
    const cancelled = attach([], null, () => []);
    await waitFor(() => expect(cancelled.bridge.names()).toEqual(["shell:dialog.open"]));
    cleanup();
    const log = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const eleven = Array.from({ length: 11 }, (_, i) => `/h/f${i}.txt`);
    const failed = attach([], eleven, () => {
      throw new Error("Attach at most 10 files at once.");
    });
    await waitFor(() => expect(log).toHaveBeenCalled());
    expect(log.mock.calls[0][0]).toBe("Attach files:");
    expect(failed.onChange).not.toHaveBeenCalled();
    log.mockRestore();
  });

  it("shows Attach only when asked to", () => {
    fakeBridge({});
    const view = render(<AttachButton pending={[]} onChange={() => undefined} disabled showLabel={false} />);
    const button = view.getByRole("button", { name: "Attach pictures or files" }) as HTMLButtonElement;
    expect(button.textContent).toBe("");
    expect(button.disabled).toBe(true);
  });
});

describe("attachment chips", () => {
  it("an image shows its thumbnail through the local-file address; others an icon; remove names the file", () => {
    const onRemove = vi.fn();
    const list = [staged(0, "shot.png", "image"), { ...staged(1, "notes.md"), sizeBytes: 2048 }];
    const view = render(<AttachmentChips attachments={list} disabled={false} onRemove={onRemove} />);
    const img = view.container.querySelector("img.attachment-thumb") as HTMLImageElement;
    expect(img.getAttribute("src")).toContain("/data/tavrin/chat-staging/0_10_shot.png");
    expect(img.getAttribute("alt")).toBe("");
    expect(view.getByText("2.0 KB")).toBeTruthy();
    fireEvent.click(view.getByRole("button", { name: "Remove notes.md" }));
    expect(onRemove).toHaveBeenCalledWith("1_10");
  });
});

describe("dictation", () => {
  class FakeRecognition implements Recognition {
    static made: FakeRecognition[] = [];
    continuous = true;
    interimResults = false;
    lang = "";
    onresult: ((e: RecognitionResultEvent) => void) | null = null;
    onend: (() => void) | null = null;
    onerror: (() => void) | null = null;
    started = 0;
    aborted = 0;
    constructor() {
      FakeRecognition.made.push(this);
    }
    start() {
      this.started++;
    }
    stop() {}
    abort() {
      this.aborted++;
    }
  }
  const w = window as unknown as { webkitSpeechRecognition?: unknown };

  afterEach(() => {
    delete w.webkitSpeechRecognition;
    FakeRecognition.made = [];
  });

  it("keeps one single-phrase recogniser while enabled and aborts it when turned off", () => {
    w.webkitSpeechRecognition = FakeRecognition;
    const onText = vi.fn();
    const hook = renderHook(({ on }) => useDictation(on, onText), { initialProps: { on: true } });
    expect(hook.result.current.supported).toBe(true);
    const r = FakeRecognition.made[0];
    expect([r.continuous, r.interimResults, Boolean(r.lang)]).toEqual([false, true, true]);
    act(() => hook.result.current.toggle());
    expect(hook.result.current.listening).toBe(true);
    act(() => r.onresult!({ resultIndex: 0, results: [{ isFinal: true, 0: { transcript: " list files " } }] }));
    expect(onText).toHaveBeenCalledWith("list files");
    hook.rerender({ on: false });
    expect(r.aborted).toBe(1);
    expect(hook.result.current.listening).toBe(false);
    act(() => hook.result.current.toggle());
    expect(r.started).toBe(1);
  });

  it("an error ends listening; without recognition nothing is supported", () => {
    w.webkitSpeechRecognition = FakeRecognition;
    const hook = renderHook(() => useDictation(true, () => undefined));
    act(() => hook.result.current.toggle());
    act(() => FakeRecognition.made[0].onerror!());
    expect(hook.result.current.listening).toBe(false);
    hook.unmount();
    delete w.webkitSpeechRecognition;
    expect(renderHook(() => useDictation(true, () => undefined)).result.current.supported).toBe(false);
  });
});
