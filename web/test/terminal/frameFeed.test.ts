import { describe, expect, it } from "vitest";
import { FIRST_PIECE, MAX_PIECE, MIN_PIECE, PIECE_BUDGET_MS, frameFeed } from "../../src/terminal/frameFeed";

/** A widget that parses a piece only when told, frames that come when told, and a clock;
 *  the widget's parse of a piece starts after the mark the feed set for it. */
function rig() {
  const pieces: string[] = [];
  let parse: (() => void) | null = null;
  const frames: (() => void)[] = [];
  let mark: (() => void) | null = null;
  let clock = 0;
  const feed = frameFeed(
    (data, done) => {
      expect(parse).toBeNull(); // one piece in the widget at a time
      pieces.push(data);
      parse = () => {
        parse = null;
        done();
      };
    },
    { frame: (fn) => frames.push(fn), now: () => clock, started: (fn) => (mark = fn) },
  );
  return {
    feed,
    pieces,
    /** The next frame comes, and the widget parses what it was given then in `ms`, after
     *  `wait` ms of other tasks before its parse. */
    step(ms = 1, wait = 0) {
      const fn = frames.shift();
      if (!fn) return false;
      fn();
      clock += wait;
      mark?.();
      mark = null;
      clock += ms;
      parse?.();
      return true;
    },
    waiting: () => frames.length,
  };
}

describe("frameFeed", () => {
  it("hands everything over in order, a bounded piece a frame, and tells each write when it is in", () => {
    const r = rig();
    const done: string[] = [];
    const big = Array.from({ length: 40000 }, (_, i) => `${i}\n`).join("");
    r.feed.write("first\n", () => done.push("first"));
    r.feed.write(big, () => done.push("big"));
    r.feed.write("", () => done.push("empty"));
    r.feed.write("last\n", () => done.push("last"));
    expect(r.pieces).toEqual([]); // nothing before a frame
    let frames = 0;
    while (r.step()) frames++;
    expect(r.pieces.join("")).toBe(`first\n${big}last\n`);
    expect(done).toEqual(["first", "big", "empty", "last"]);
    expect(frames).toBeGreaterThan(1);
    for (const p of r.pieces) expect(p.length).toBeLessThanOrEqual(MAX_PIECE);
    expect(r.pieces[0].length).toBe(FIRST_PIECE);
  });

  it("calls a write's done only once its last character was parsed", () => {
    const r = rig();
    let done = false;
    r.feed.write("x".repeat(FIRST_PIECE + 10), () => (done = true));
    r.step();
    expect(done).toBe(false);
    r.step();
    expect(done).toBe(true);
  });

  it.each([
    ["grows while pieces parse within the budget", 1, [FIRST_PIECE, 2 * FIRST_PIECE, 4 * FIRST_PIECE]],
    ["shrinks while they take longer", PIECE_BUDGET_MS + 20, [FIRST_PIECE, Math.max(MIN_PIECE, FIRST_PIECE / 2), MIN_PIECE]],
  ])("the piece %s", (_, ms, sizes) => {
    const r = rig();
    r.feed.write("y".repeat(16 * FIRST_PIECE));
    for (let i = 0; i < sizes.length; i++) r.step(ms);
    expect(r.pieces.map((p) => p.length)).toEqual(sizes);
  });

  it("sizes a piece by its parse alone, not by the tasks that came before it", () => {
    const r = rig();
    r.feed.write("q".repeat(16 * FIRST_PIECE));
    r.step(1, 40);
    r.step(1, 40);
    expect(r.pieces.map((p) => p.length)).toEqual([FIRST_PIECE, 2 * FIRST_PIECE]);
  });

  it("shrinks the piece after one slow parse as much as it overran the budget", () => {
    const r = rig();
    r.feed.write("g".repeat(64 * FIRST_PIECE));
    for (let i = 0; i < 4; i++) r.step(1); // grown to 16 times the first
    r.step(4 * PIECE_BUDGET_MS); // the machine turns slow: four times the budget
    r.step(1);
    const [grown, next] = r.pieces.slice(-2).map((p) => p.length);
    expect(grown).toBe(16 * FIRST_PIECE);
    expect(next).toBe(Math.max(MIN_PIECE, grown / 4));
  });

  it("starts each burst of output at the first piece, whatever the last one grew to", () => {
    const r = rig();
    r.feed.write("a".repeat(40 * FIRST_PIECE));
    while (r.step(0));
    expect(Math.max(...r.pieces.map((p) => p.length))).toBeGreaterThan(FIRST_PIECE);
    r.feed.write("b".repeat(4 * FIRST_PIECE)); // the next run's flood, the feed idle meanwhile
    r.step(0);
    expect(r.pieces.at(-1)).toBe("b".repeat(FIRST_PIECE));
  });

  it("does not grow the piece on small writes that parse fast", () => {
    const r = rig();
    for (let i = 0; i < 10; i++) {
      r.feed.write("short\n");
      r.step(0);
    }
    r.feed.write("w".repeat(4 * FIRST_PIECE));
    r.step(0);
    expect(r.pieces.at(-1)!.length).toBe(FIRST_PIECE);
  });

  it("keeps its piece between the smallest and the largest", () => {
    const slow = rig();
    slow.feed.write("s".repeat(2 * FIRST_PIECE));
    while (slow.step(1000));
    expect(Math.min(...slow.pieces.map((p) => p.length).slice(0, -1))).toBe(MIN_PIECE);
    const fast = rig();
    fast.feed.write("f".repeat(8 * MAX_PIECE));
    while (fast.step(0));
    expect(Math.max(...fast.pieces.map((p) => p.length))).toBe(MAX_PIECE);
  });

  it("never splits a surrogate pair", () => {
    const r = rig();
    const text = `a${"😀".repeat(FIRST_PIECE)}`; // a piece's end falls inside a pair
    r.feed.write(text);
    while (r.step());
    expect(r.pieces.join("")).toBe(text);
    for (const p of r.pieces) expect(p.codePointAt(p.length - 1)).not.toBe(0xd83d);
  });

  it("drops what waits when cleared, telling each dropped write it is done, and takes later writes as before", () => {
    const r = rig();
    const done: string[] = [];
    r.feed.write("c".repeat(3 * FIRST_PIECE), () => done.push("flood"));
    r.feed.write("tail\n", () => done.push("tail"));
    r.step(); // the first piece goes in
    r.feed.clear();
    expect(done).toEqual(["flood", "tail"]);
    r.feed.write("next\n", () => done.push("next"));
    while (r.step());
    expect(r.pieces).toEqual(["c".repeat(FIRST_PIECE), "next\n"]);
    expect(done).toEqual(["flood", "tail", "next"]);
  });

  it("hands nothing more over once stopped", () => {
    const r = rig();
    r.feed.write("z".repeat(3 * FIRST_PIECE));
    r.step();
    r.feed.stop();
    r.feed.write("more");
    while (r.step());
    expect(r.pieces).toHaveLength(1);
  });
});
