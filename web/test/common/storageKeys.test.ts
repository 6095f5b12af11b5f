// @vitest-environment happy-dom
import { beforeEach, describe, expect, it } from "vitest";
import { clampSidebarWidth, readProvider, readSidebarSide, readSidebarWidth, readUpdateChannel } from "../../src/common/storageKeys";

describe("chats-pane width", () => {
  it.each([
    ["missing", null, 220],
    ["too wide", "1000", 420],
    ["too narrow", "100", 160],
    ["not a number", "abc", 220],
    ["empty", "", 220],
    ["rounded", "250.6", 251],
    ["at the bounds", "160", 160],
    ["a number value", 419.4, 419],
    ["infinite", "Infinity", 220],
  ])("%s", (_name, stored, expected) => {
    expect(clampSidebarWidth(stored)).toBe(expected);
  });

  it("reads the stored width through the clamp", () => {
    localStorage.setItem("tavrin_sidebar_width", "1000");
    expect(readSidebarWidth()).toBe(420);
  });
});

describe("stored choices read as their default unless exact", () => {
  beforeEach(() => localStorage.clear());
  it.each([
    ["tavrin_sidebar_side", "right", () => readSidebarSide(), "right"],
    ["tavrin_sidebar_side", "Right", () => readSidebarSide(), "left"],
    ["zolv_update_channel", "beta", () => readUpdateChannel(), "beta"],
    ["zolv_update_channel", "nightly", () => readUpdateChannel(), "stable"],
    ["zolv_provider", "local", () => readProvider(), "local"],
    ["zolv_provider", "ollama", () => readProvider(), "cloud"],
  ])("%s = %s", (key, value, read, expected) => {
    localStorage.setItem(key as string, value as string);
    expect((read as () => string)()).toBe(expected);
  });
});
