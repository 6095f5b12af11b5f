// The browser transport's event stream: frames split on LF and CRLF blank lines, a frame
// that cannot be read skipped with a warning, a dropped stream opened again.
import { describe, expect, it, vi } from "vitest";
import { frameEvent, httpTransport, listen, RECONNECT_FIRST_MS, RECONNECT_MAX_MS, setTransport, takeFrames } from "../../../src/common/ipc/bridge";

/** A listener of an event outside the contract: the stream is the subject here. */
const listenAny = listen as unknown as (name: string, fn: (payload: unknown) => void) => Promise<unknown>;

const frame = (n: number, end = "\n\n") => `data: {"event":"tick","payload":${n}}${end}`;

describe("takeFrames and frameEvent", () => {
  it.each([
    ["LF frames", frame(1) + frame(2), ['data: {"event":"tick","payload":1}', 'data: {"event":"tick","payload":2}'], ""],
    ["CRLF frames", frame(1, "\r\n\r\n") + frame(2, "\r\n\r\n"), ['data: {"event":"tick","payload":1}', 'data: {"event":"tick","payload":2}'], ""],
    ["an unfinished frame waits", frame(1) + 'data: {"ev', ['data: {"event":"tick","payload":1}'], 'data: {"ev'],
    ["a CRLF end split after its CR waits", frame(1, "\r\n\r"), [], 'data: {"event":"tick","payload":1}\r\n\r'],
  ])("%s", (_name, text, frames, rest) => {
    expect(takeFrames(text)).toEqual({ frames, rest });
  });

  it("reads the data lines of a frame, and fails on data that is not an event", () => {
    expect(frameEvent('id: 3\r\ndata: {"event":"a",\r\ndata: "payload":[1]}')).toEqual({ event: "a", payload: [1] });
    expect(frameEvent('data:{"event":"b"}')).toEqual({ event: "b", payload: null });
    expect(frameEvent(": keep-alive")).toBeNull();
    expect(() => frameEvent("data: {bad")).toThrow();
    expect(() => frameEvent('data: {"payload":1}')).toThrow();
  });
});

describe("the event stream", () => {
  it("skips a bad frame with a warning, splits CRLF frames and reopens a dropped stream", async () => {
    const bodies = [frame(1) + "data: {not json\n\n" + frame(2, "\r\n\r\n") + frame(3), frame(4)];
    const opened: string[] = [];
    const fetchImpl = vi.fn(async (url: string) => {
      opened.push(url);
      const text = bodies.shift();
      if (text === undefined) return new Response(new ReadableStream({ start: () => undefined }), { status: 200 });
      return new Response(text, { status: 200 });
    }) as unknown as typeof fetch;
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const seen: unknown[] = [];
    setTransport(httpTransport("http://bridge", "t", fetchImpl));
    await listenAny("tick", (p) => seen.push(p));
    await vi.waitFor(() => expect(seen).toEqual([1, 2, 3, 4]), { timeout: 30000 });
    expect(opened.length).toBeGreaterThanOrEqual(2);
    expect(new Set(opened)).toEqual(new Set(["http://bridge/events"]));
    expect(warn).toHaveBeenCalledTimes(1);
    expect(String(warn.mock.calls[0][0])).toContain("Skipped an event");
    warn.mockRestore();
  });
});

describe("delivering a long stretch of events", () => {
  it("yields to the page once a slice is spent, between two events of one piece of the stream", async () => {
    // The page's yields, counted: each posts a message on the delivery's channel.
    let delivered = 0;
    const yields: number[] = [];
    class Channel {
      port1: { onmessage: (() => void) | null } = { onmessage: null };
      port2 = {
        postMessage: () => {
          yields.push(delivered);
          setTimeout(() => this.port1.onmessage?.(), 0);
        },
      };
    }
    vi.resetModules();
    vi.stubGlobal("MessageChannel", Channel);
    try {
      const bridge = await import("../../../src/common/ipc/bridge");
      // Seven events of a command's output in one piece, each taking its listener a third
      // of a slice and more.
      const chunk = "x".repeat(4000);
      const text = Array.from({ length: 7 }, (_, i) => `data: {"event":"out","payload":{"n":${i},"chunk":"${chunk}"}}\n\n`).join("");
      // The stream brings them once and then stays open: reopened, it would deliver them
      // again to a listener that waits on the clock, in the tests after this one too.
      let sent = false;
      const fetchImpl = vi.fn(async () => {
        if (sent) return new Response(new ReadableStream({ start: () => undefined }), { status: 200 });
        sent = true;
        return new Response(text, { status: 200 });
      }) as unknown as typeof fetch;
      bridge.setTransport(bridge.httpTransport("http://bridge", "t", fetchImpl));
      await (bridge.listen as unknown as typeof listenAny)("out", () => {
        const until = performance.now() + bridge.DELIVERY_SLICE_MS / 3 + 0.5;
        while (performance.now() < until);
        delivered++;
      });
      await vi.waitFor(() => expect(delivered).toBe(7), { timeout: 30000 });
      expect(yields.length).toBeGreaterThan(0);
      expect(yields[0]).toBeLessThan(7);
    } finally {
      vi.unstubAllGlobals();
    }
  });
});

describe("reopening the event stream", () => {
  it("waits longer after each failed attempt, up to its limit, and briefly again once a stream had opened", async () => {
    vi.useFakeTimers();
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    try {
      // Seven attempts fail (the bridge is away), the eighth opens a stream that ends, then
      // the bridge is away again.
      const outcomes = ["fail", "fail", "fail", "fail", "fail", "fail", "fail", "open", "fail", "fail"];
      const at: number[] = [];
      const fetchImpl = vi.fn(async () => {
        at.push(Date.now());
        const o = outcomes.shift();
        if (o === "open") return new Response(frame(1), { status: 200 });
        if (o === "fail") throw new TypeError("Failed to fetch");
        return new Response(new ReadableStream({ start: () => undefined }), { status: 200 });
      }) as unknown as typeof fetch;
      httpTransport("http://bridge", "t", fetchImpl).start();
      for (let i = 0; i < 40 && at.length < 11; i++) await vi.advanceTimersByTimeAsync(1000);
      const pauses = at.slice(1).map((t, i) => t - at[i]);
      const first = RECONNECT_FIRST_MS;
      expect(pauses).toEqual([first, first * 2, first * 4, first * 8, first * 16, RECONNECT_MAX_MS, RECONNECT_MAX_MS, first, first * 2, first * 4]);
    } finally {
      warn.mockRestore();
      vi.useRealTimers();
    }
  });
});
