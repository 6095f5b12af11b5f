import { describe, expect, it } from "vitest";
import { historyTime } from "../../src/chats/historyTime";

describe("history list time", () => {
  const now = new Date(2026, 4, 14, 15, 30); // 14 May, local time
  const seconds = (d: Date) => Math.floor(d.getTime() / 1000);

  it("shows the time of day for today", () => {
    expect(historyTime(seconds(new Date(2026, 4, 14, 9, 5)), now, "en-US")).toBe("9:05 AM");
    expect(historyTime(seconds(new Date(2026, 4, 14, 0, 0)), now, "en-GB")).toBe("0:00");
  });

  it("shows the month and day for yesterday and before", () => {
    expect(historyTime(seconds(new Date(2026, 4, 13, 23, 59)), now, "en-US")).toBe("May 13");
    expect(historyTime(seconds(new Date(2025, 4, 14, 12, 0)), now, "en-US")).toBe("May 14");
  });
});
