// The page's view preferences in the web view's local storage: every key, its default,
// and how a stored text is read (a missing or unexpected value reads as the default).
// Storage that throws (disabled, full) reads as empty and drops writes.

export const KEYS = {
  theme: "zolv_theme",
  onboardingComplete: "zolv_onboarding_complete",
  provider: "zolv_provider",
  model: "zolv_model",
  localModel: "zolv_local_model",
  updateChannel: "zolv_update_channel",
  autoCheckUpdates: "zolv_auto_check_updates",
  errorLog: "zolv_error_log",
  voiceInput: "zolv_voice_input",
  sidebarCollapsed: "tavrin_sidebar_collapsed",
  sidebarSide: "tavrin_sidebar_side",
  sidebarWidth: "tavrin_sidebar_width",
  trayNoteShown: "tavrin_tray_note_shown",
} as const;

export const DEFAULT_CLOUD_MODEL = "deepseek-chat";
export const DEFAULT_LOCAL_MODEL = "llama3.2";
export const SIDEBAR_WIDTH_DEFAULT = 220;
export const SIDEBAR_WIDTH_MIN = 160;
export const SIDEBAR_WIDTH_MAX = 420;

export type SidebarSide = "left" | "right";
export type UpdateChannel = "stable" | "beta";

export function readKey(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writeKey(key: string, value: string): void {
  try {
    localStorage.setItem(key, value);
  } catch {
    // A view preference that cannot be kept is still applied for this run.
  }
}

/** "true" is true; anything else, a missing value included, is false. */
export function readFlag(key: string): boolean {
  return readKey(key) === "true";
}

export function writeFlag(key: string, on: boolean): void {
  writeKey(key, on ? "true" : "false");
}

/** A width in CSS pixels: rounded and clamped; a missing or non-numeric value gives 220. */
export function clampSidebarWidth(value: unknown): number {
  const n = typeof value === "number" ? value : typeof value === "string" && value.trim() !== "" ? Number(value) : NaN;
  if (!Number.isFinite(n)) return SIDEBAR_WIDTH_DEFAULT;
  return Math.min(SIDEBAR_WIDTH_MAX, Math.max(SIDEBAR_WIDTH_MIN, Math.round(n)));
}

export function readSidebarWidth(): number {
  return clampSidebarWidth(readKey(KEYS.sidebarWidth));
}

export function readSidebarSide(): SidebarSide {
  return readKey(KEYS.sidebarSide) === "right" ? "right" : "left";
}

export function readUpdateChannel(): UpdateChannel {
  return readKey(KEYS.updateChannel) === "beta" ? "beta" : "stable";
}

export function readProvider(): "cloud" | "local" {
  return readKey(KEYS.provider) === "local" ? "local" : "cloud";
}

export function readCloudModel(): string {
  return readKey(KEYS.model) ?? DEFAULT_CLOUD_MODEL;
}

export function readLocalModel(): string {
  return readKey(KEYS.localModel) ?? DEFAULT_LOCAL_MODEL;
}
