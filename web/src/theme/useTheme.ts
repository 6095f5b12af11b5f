// The theme hook: the chosen mode (kept in "zolv_theme") and the resolved theme, written
// to the root element's `data-theme`. While the mode is "system" a change of the system's
// colour scheme applies at once.
import { useCallback, useEffect, useState } from "preact/hooks";
import { KEYS, readKey, writeKey } from "../common/storageKeys";
import {
  DARK_QUERY,
  nextThemeMode,
  readThemeMode,
  resolveTheme,
  systemPrefersDark,
  type ResolvedTheme,
  type ThemeMode,
} from "./theme";

export interface ThemeState {
  mode: ThemeMode;
  resolved: ResolvedTheme;
  cycle: () => void;
  setMode: (mode: ThemeMode) => void;
}

export function useTheme(): ThemeState {
  const [mode, setMode] = useState<ThemeMode>(() => readThemeMode(readKey(KEYS.theme)));
  const [systemDark, setSystemDark] = useState(systemPrefersDark);
  const resolved = resolveTheme(mode, systemDark);

  useEffect(() => {
    writeKey(KEYS.theme, mode);
    if (mode !== "system" || typeof window.matchMedia !== "function") return;
    const query = window.matchMedia(DARK_QUERY);
    const follow = () => setSystemDark(query.matches);
    follow();
    query.addEventListener("change", follow);
    return () => query.removeEventListener("change", follow);
  }, [mode]);

  useEffect(() => {
    document.documentElement.setAttribute("data-theme", resolved);
  }, [resolved]);

  const cycle = useCallback(() => setMode((m) => nextThemeMode(m)), []);
  return { mode, resolved, cycle, setMode };
}
