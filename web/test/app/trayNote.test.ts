// @vitest-environment happy-dom
import { beforeEach, describe, expect, it } from "vitest";
import { takeTrayNote } from "../../src/app/TrayNote";
import type { PlatformInfo } from "../../src/common/ipc/types";

const platform = (trayHostMissing: boolean) => ({ os: "linux", trayHostMissing }) as PlatformInfo;

describe("the tray note", () => {
  beforeEach(() => localStorage.clear());

  it("shows once, on the first start without a tray host, and is kept as shown", () => {
    expect(takeTrayNote(platform(true))).toBe(true);
    expect(localStorage.getItem("tavrin_tray_note_shown")).toBe("true");
    expect(takeTrayNote(platform(true))).toBe(false);
  });

  it.each([
    ["a tray host showed the icon", platform(false)],
    ["no platform information", null],
  ])("stays away when %s, and is still due later", (_n, info) => {
    expect(takeTrayNote(info)).toBe(false);
    expect(localStorage.getItem("tavrin_tray_note_shown")).toBeNull();
    expect(takeTrayNote(platform(true))).toBe(true);
  });
});
