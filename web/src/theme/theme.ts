// Theme modes and their resolution: "light" and "dark" stand for themselves, "system"
// follows the operating system's colour scheme. Pure functions; the hook applies them.

export type ThemeMode = "light" | "dark" | "system";
export type ResolvedTheme = "light" | "dark";

export const DARK_QUERY = "(prefers-color-scheme: dark)";

/** A stored mode; anything but the three exact names (a capital "Dark" included) is "system". */
export function readThemeMode(stored: string | null): ThemeMode {
  return stored === "light" || stored === "dark" || stored === "system" ? stored : "system";
}

export function resolveTheme(mode: ThemeMode, systemPrefersDark: boolean): ResolvedTheme {
  if (mode === "system") return systemPrefersDark ? "dark" : "light";
  return mode;
}

/** light → dark → system → light. */
export function nextThemeMode(mode: ThemeMode): ThemeMode {
  return mode === "light" ? "dark" : mode === "dark" ? "system" : "light";
}

export function systemPrefersDark(): boolean {
  return typeof window.matchMedia === "function" && window.matchMedia(DARK_QUERY).matches;
}
