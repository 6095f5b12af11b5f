import { describe, expect, it } from "vitest";
import { modeTarget, modeTooltip, MODE_ENTRIES } from "../../src/app/ModeBar";
import { containerClasses, panelTooltip, showsWindowButtons } from "../../src/app/layout";
import { shortcutFor, type OpenLayers } from "../../src/app/shortcuts";
import { sideAfterDrag, widthForPointer } from "../../src/app/SideRail";
import type { PlatformInfo } from "../../src/common/ipc/types";

const none: OpenLayers = { sudoGate: false, pathGate: false, about: false, onboarding: false, settings: false, knowledge: false };
const key = (k: string, mod = false) => ({ key: k, ctrlKey: mod, metaKey: false });

describe("shortcuts", () => {
  it.each([
    ["Escape with nothing open", key("Escape"), none, null],
    ["Escape denies the Sudo Gate first", key("Escape"), { ...none, sudoGate: true, about: true }, "deny-sudo"],
    ["then the Path Gate", key("Escape"), { ...none, pathGate: true, settings: true }, "deny-path"],
    ["About over settings closes About only", key("Escape"), { ...none, about: true, settings: true }, "close-about"],
    ["onboarding before settings", key("Escape"), { ...none, onboarding: true, settings: true }, "close-onboarding"],
    ["settings before knowledge", key("Escape"), { ...none, settings: true, knowledge: true }, "close-settings"],
    ["knowledge", key("Escape"), { ...none, knowledge: true }, "close-knowledge"],
    ["Ctrl+K", key("k", true), none, "focus-composer"],
    ["Ctrl+L in upper case", key("L", true), none, "focus-composer"],
    ["Ctrl+,", key(",", true), { ...none, knowledge: true }, "open-settings"],
    ["Ctrl+N", key("N", true), { ...none, settings: true }, "new-chat"],
    ["Ctrl+N under the Sudo Gate", key("n", true), { ...none, sudoGate: true }, null],
    ["Ctrl+N under About", key("n", true), { ...none, about: true }, null],
    ["Ctrl+N under onboarding", key("n", true), { ...none, onboarding: true }, null],
    ["N alone", key("n"), none, null],
    ["Ctrl+J", key("j", true), none, null],
  ])("%s", (_n, e, open, action) => {
    expect(shortcutFor(e, open)).toBe(action);
  });

  it("Cmd counts as Ctrl", () => {
    expect(shortcutFor({ key: "n", ctrlKey: false, metaKey: true }, none)).toBe("new-chat");
  });
});

const linux = { os: "linux", hideInAppTitlebarWhenWindowed: true } as PlatformInfo;

describe("container classes", () => {
  it.each([
    ["panel, no platform", "panel", null, ["mode-panel", "platform-unknown", "view-compact"], ["native-menu-chrome"]],
    ["windowed on linux", "windowed", linux, ["view-expanded", "native-menu-chrome", "hide-integrated-titlebar", "platform-linux"], []],
    ["fullscreen", "fullscreen", linux, ["native-menu-chrome"], ["hide-integrated-titlebar"]],
    ["floating", "floating", linux, ["mode-floating", "view-expanded"], ["native-menu-chrome"]],
  ] as const)("%s", (_n, mode, platform, has, hasNot) => {
    const classes = containerClasses(mode, platform).split(" ");
    expect(classes.slice(0, 2)).toEqual(["app-container", "framed"]);
    expect(classes).toContain("titlebar-integrated");
    for (const c of has) expect(classes).toContain(c);
    for (const c of hasNot) expect(classes).not.toContain(c);
  });

  it.each([
    ["linux windowed: the window manager's frame has them", "windowed", { os: "linux", hideWindowButtonsWhenWindowed: true }, false],
    ["linux panel", "panel", { os: "linux", hideWindowButtonsWhenWindowed: true }, true],
    ["linux floating", "floating", { os: "linux", hideWindowButtonsWhenWindowed: true }, true],
    ["linux fullscreen: no frame there", "fullscreen", { os: "linux", hideWindowButtonsWhenWindowed: true }, true],
    ["a platform that keeps them", "windowed", { os: "windows", hideWindowButtonsWhenWindowed: false }, true],
    ["no platform yet", "windowed", null, true],
  ] as const)("window buttons, %s", (_n, mode, platform, shown) => {
    expect(showsWindowButtons(mode, platform as PlatformInfo | null)).toBe(shown);
  });

  it("the panel tooltip names the menu bar only on macOS", () => {
    expect(panelTooltip({ os: "macos" } as PlatformInfo)).toBe("Drop down from menu bar");
    expect(panelTooltip(linux)).toBe("Drop down near system tray");
    expect(panelTooltip(null)).toBe("Drop down near system tray");
  });
});

describe("mode bar", () => {
  it("Full while fullscreen goes to floating; Panel in panel applies panel again", () => {
    expect(modeTarget("fullscreen", "fullscreen")).toBe("floating");
    expect(modeTarget("fullscreen", "panel")).toBe("fullscreen");
    expect(modeTarget("panel", "panel")).toBe("panel");
  });

  it("the compact bar's tooltip is the label, a dash and the tooltip", () => {
    const popOut = MODE_ENTRIES[1];
    expect(modeTooltip(popOut, true, "x")).toBe("Pop out — Movable floating window");
    expect(modeTooltip(popOut, false, "x")).toBe("Movable floating window");
    expect(modeTooltip(MODE_ENTRIES[0], true, "Drop down near system tray")).toBe("Panel — Drop down near system tray");
  });
});

describe("chats pane geometry", () => {
  it.each([
    ["left", 99, "left"],
    ["left", 100, "right"],
    ["left", -300, "left"],
    ["right", -99, "right"],
    ["right", -100, "left"],
    ["right", 150, "right"],
  ] as const)("a %s pane dragged %d px ends %s", (side, dx, end) => {
    expect(sideAfterDrag(side, dx)).toBe(end);
  });

  it("the width is the pointer's distance from the pane's window edge, clamped", () => {
    expect(widthForPointer("left", 300.4, 1000)).toBe(300);
    expect(widthForPointer("right", 700, 1000)).toBe(300);
    expect(widthForPointer("left", 50, 1000)).toBe(160);
    expect(widthForPointer("right", 100, 1000)).toBe(420);
  });
});
