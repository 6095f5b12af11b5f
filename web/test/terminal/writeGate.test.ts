import { describe, expect, it } from "vitest";
import { leftOutNote, writeGate } from "../../src/terminal/writeGate";

/** A widget that takes writes and finishes them only when told. */
function slowWidget() {
  const written: string[] = [];
  const waiting: (() => void)[] = [];
  return {
    written,
    write(data: string, done: () => void) {
      written.push(data);
      waiting.push(done);
    },
    /** The widget parses everything it holds (and what that lets in). */
    drain() {
      while (waiting.length) waiting.shift()!();
    },
  };
}

describe("writeGate", () => {
  it("passes output through while the widget keeps up", () => {
    const w = slowWidget();
    const gate = writeGate(w.write, 10);
    gate.write("abc");
    w.drain();
    gate.write("defgh");
    gate.write("ij");
    expect(w.written).toEqual(["abc", "defgh", "ij"]);
    expect(gate.queued()).toBe(2);
    w.drain();
    expect(gate.queued()).toBe(0);
  });

  it("drops what comes past the limit and writes a note once the widget caught up", () => {
    const w = slowWidget();
    const gate = writeGate(w.write, 10);
    gate.write("12345678");
    gate.write("x".repeat(2048)); // over the limit: dropped
    gate.write("yyy"); // over the limit: dropped
    expect(w.written).toEqual(["12345678"]);
    w.drain();
    expect(w.written).toEqual(["12345678", leftOutNote(2051)]);
    expect(w.written[1]).toContain("2 KiB of output not shown here");
    w.drain();
    gate.write("after");
    expect(w.written.at(-1)).toBe("after");
  });

  it("puts the note before the next chunk it lets in, never after it", () => {
    const w = slowWidget();
    const gate = writeGate(w.write, 10);
    gate.write("12345");
    gate.write("toolongchunk"); // 5 + 12 waiting would pass the limit: dropped
    gate.write("ok"); // fits while the first still waits
    expect(w.written).toEqual(["12345", leftOutNote(12), "ok"]);
    w.drain();
    expect(w.written).toHaveLength(3);
  });

  it("forgets what was dropped when the widget starts over", () => {
    const w = slowWidget();
    const gate = writeGate(w.write, 4);
    gate.write("abcd");
    gate.write("efgh");
    gate.forget();
    w.drain();
    expect(w.written).toEqual(["abcd"]);
  });

  it.each([
    [1, "1 KiB"],
    [3 * 1024, "3 KiB"],
    [1536 * 1024, "1.5 MiB"],
  ])("notes %i characters as %s", (chars, amount) => {
    expect(leftOutNote(chars)).toBe(
      `\r\n[... ${amount} of output not shown here: it came faster than the view could draw it ...]\r\n`,
    );
  });
});
