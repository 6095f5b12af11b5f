import { describe, expect, it } from "vitest";
import { attachmentSizeText } from "../../src/attachments/AttachmentChips";
import { finalTranscript, recognitionConstructor, withTranscript } from "../../src/attachments/dictation";
import { withAdded, withoutAttachment } from "../../src/attachments/pending";
import { fakeBridge } from "../support/fakeBridge";
import type { ChatAttachment } from "../../src/common/ipc/types";

const att = (id: string, path = `/stage/${id}_x.txt`): ChatAttachment => ({ id, name: "x.txt", path, mime: "text/plain", kind: "text", sizeBytes: 3 });

describe("attachment chips", () => {
  it.each([
    [0, "0 B"],
    [500, "500 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [2048, "2.0 KB"],
    [1024 * 1024 - 1, "1024.0 KB"],
    [3 * 1024 * 1024, "3.0 MB"],
  ])("%i bytes read %s", (n, text) => {
    expect(attachmentSizeText(n)).toBe(text);
  });
});

describe("pending attachments", () => {
  it("appends only staged files whose path is not pending yet, in the returned order", () => {
    const pending = [att("0_3")];
    const again = att("0_3");
    expect(withAdded(pending, [again, att("1_3"), att("2_3")]).map((a) => a.id)).toEqual(["0_3", "1_3", "2_3"]);
    expect(withAdded(pending, [again])).toBe(pending);
  });

  it("removes every entry with the id and deletes the staged copy of the first", async () => {
    const bridge = fakeBridge({ remove_staged_attachments: () => null });
    const list = [att("a", "/s/1"), att("b"), att("a", "/s/2")];
    expect(withoutAttachment(list, "a").map((a) => a.id)).toEqual(["b"]);
    await Promise.resolve();
    expect(bridge.calls).toEqual([["remove_staged_attachments", { paths: ["/s/1"] }]]);
    expect(withoutAttachment(list, "zzz")).toBe(list);
  });

  it("a failing removal is not reported", async () => {
    fakeBridge({ remove_staged_attachments: () => { throw new Error("gone"); } });
    expect(withoutAttachment([att("a")], "a")).toEqual([]);
    await new Promise((r) => setTimeout(r, 0));
  });
});

describe("dictation texts", () => {
  const result = (transcript: string, isFinal: boolean) => ({ isFinal, 0: { transcript } });
  it("joins the final transcripts from the first changed result on, trimmed", () => {
    const results = [result("old ", true), result(" list", true), result(" maybe", false), result(" files ", true)];
    expect(finalTranscript({ resultIndex: 1, results })).toBe("list files");
    expect(finalTranscript({ resultIndex: 0, results: [result("so", false)] })).toBe("");
  });

  it("appends the phrase to what was typed", () => {
    expect(withTranscript("please ", "list files")).toBe("please list files");
    expect(withTranscript("   ", "list files")).toBe("list files");
  });

  it("finds the standard or the WebKit-prefixed recogniser", () => {
    class R {}
    expect(recognitionConstructor({})).toBeNull();
    expect(recognitionConstructor({ webkitSpeechRecognition: R })).toBe(R);
    expect(recognitionConstructor({ SpeechRecognition: R, webkitSpeechRecognition: class {} })).toBe(R);
  });
});
