// @vitest-environment happy-dom
import { act, renderHook } from "@testing-library/preact";
import { beforeEach, describe, expect, it } from "vitest";
import { useTheme } from "../../src/theme/useTheme";

/** A system colour scheme that the test can switch. */
function fakeSystemScheme(dark: boolean) {
  const listeners = new Set<() => void>();
  const query = {
    get matches() {
      return dark;
    },
    addEventListener: (_: string, fn: () => void) => listeners.add(fn),
    removeEventListener: (_: string, fn: () => void) => listeners.delete(fn),
  };
  window.matchMedia = (() => query) as unknown as typeof window.matchMedia;
  return {
    set(next: boolean) {
      dark = next;
      listeners.forEach((fn) => fn());
    },
    listeners,
  };
}

describe("useTheme", () => {
  beforeEach(() => localStorage.clear());

  it("follows the system live while the mode is system, and stops when it changes", () => {
    const system = fakeSystemScheme(true);
    const { result } = renderHook(() => useTheme());
    expect(result.current.mode).toBe("system");
    expect(document.documentElement.getAttribute("data-theme")).toBe("dark");
    act(() => system.set(false));
    expect(result.current.resolved).toBe("light");
    expect(document.documentElement.getAttribute("data-theme")).toBe("light");
    act(() => result.current.cycle()); // system → light
    expect(system.listeners.size).toBe(0);
    expect(localStorage.getItem("zolv_theme")).toBe("light");
  });

  it("stores every change and reads a capitalised value as system", () => {
    fakeSystemScheme(false);
    localStorage.setItem("zolv_theme", "Dark");
    const { result } = renderHook(() => useTheme());
    expect(result.current.mode).toBe("system");
    act(() => result.current.setMode("dark"));
    expect(localStorage.getItem("zolv_theme")).toBe("dark");
    expect(document.documentElement.getAttribute("data-theme")).toBe("dark");
  });
});
