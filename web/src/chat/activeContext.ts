// What the assistant sees of the desktop (the active application and window, the
// clipboard, the accessibility permission), polled every 2.5 s once the platform is known.
// While the page is hidden (the window sits in the tray) nothing is polled; when it shows
// again it polls at once.
import { useCallback, useEffect, useState } from "preact/hooks";
import { invoke } from "../common/ipc/bridge";
import { parseErrorPayload } from "../common/ipc/errors";
import type { PlatformInfo } from "../common/ipc/types";
import type { Invoke } from "../common/ipc/commands";

export interface ActiveContext {
  activeApp: string;
  activeTitle: string;
  clipboardSnippet: string;
  accessibilityGranted: boolean;
}

export const INITIAL_ACTIVE_CONTEXT: ActiveContext = {
  activeApp: "Loading...",
  activeTitle: "Loading...",
  clipboardSnippet: "Empty",
  accessibilityGranted: true,
};

export const POLL_INTERVAL_MS = 2500;
export const CLIPBOARD_PREVIEW_CHARS = 30;

export interface ActiveContextState {
  context: ActiveContext;
  requestPermissions: () => void;
  testElevation: () => Promise<void>;
}

/** The clipboard as the footer and the prompt show it: trimmed, at most 30 characters and
 *  "..."; "Empty" for an empty clipboard. */
export function clipboardPreview(text: string): string {
  if (text === "") return "Empty";
  const chars = Array.from(text.trim());
  return chars.length > CLIPBOARD_PREVIEW_CHARS ? `${chars.slice(0, CLIPBOARD_PREVIEW_CHARS).join("")}...` : chars.join("");
}

type Platform = Pick<PlatformInfo, "supportsActiveWindowContext" | "supportsClipboardContext" | "supportsAccessibilitySettings">;

/** One poll: the values that changed, from the commands the platform supports. */
export async function pollActiveContext(invoke: Invoke, platform: Platform): Promise<Partial<ActiveContext>> {
  const next: Partial<ActiveContext> = {};
  const tasks: Promise<void>[] = [];
  if (platform.supportsActiveWindowContext) {
    tasks.push(
      invoke("get_active_window").then(
        (w) => {
          next.activeApp = w?.app_name || "Desktop";
          next.activeTitle = w?.window_title || "Screen";
        },
        (e) => console.error("Reading the active window failed:", e),
      ),
    );
  }
  if (platform.supportsClipboardContext) {
    tasks.push(
      invoke("get_clipboard_text").then(
        (t) => {
          next.clipboardSnippet = clipboardPreview(typeof t === "string" ? t : "");
        },
        () => {
          next.clipboardSnippet = "Unreadable";
        },
      ),
    );
  }
  if (!platform.supportsAccessibilitySettings) {
    next.accessibilityGranted = true;
  } else {
    tasks.push(
      invoke("check_accessibility_permissions").then(
        (granted) => {
          next.accessibilityGranted = granted === true;
        },
        (e) => console.error("Reading the accessibility permission failed:", e),
      ),
    );
  }
  await Promise.all(tasks);
  return next;
}

export interface PollingEnv {
  invoke: Invoke;
  doc: Pick<Document, "hidden" | "addEventListener" | "removeEventListener">;
  interval?: number;
}

/** Polls now and every interval while the document is shown; a poll still running skips
 *  the next tick. Returns the function that stops it. */
export function startActiveContextPolling(platform: Platform, onChange: (c: Partial<ActiveContext>) => void, env: PollingEnv): () => void {
  let timer: ReturnType<typeof setInterval> | null = null;
  let busy = false;
  let stopped = false;
  const poll = () => {
    if (busy || stopped) return;
    busy = true;
    pollActiveContext(env.invoke, platform)
      .then((c) => {
        if (!stopped) onChange(c);
      })
      .finally(() => {
        busy = false;
      });
  };
  const resume = () => {
    if (timer !== null || stopped) return;
    poll();
    timer = setInterval(poll, env.interval ?? POLL_INTERVAL_MS);
  };
  const pause = () => {
    if (timer !== null) clearInterval(timer);
    timer = null;
  };
  const onVisibility = () => (env.doc.hidden ? pause() : resume());
  env.doc.addEventListener("visibilitychange", onVisibility);
  if (!env.doc.hidden) resume();
  return () => {
    stopped = true;
    pause();
    env.doc.removeEventListener("visibilitychange", onVisibility);
  };
}

export function useActiveContext(platform: PlatformInfo | null): ActiveContextState {
  const [context, setContext] = useState<ActiveContext>(INITIAL_ACTIVE_CONTEXT);
  useEffect(() => {
    if (!platform) return;
    const merge = (c: Partial<ActiveContext>) =>
      setContext((old) => {
        const next = { ...old, ...c };
        const same = (Object.keys(next) as (keyof ActiveContext)[]).every((k) => next[k] === old[k]);
        return same ? old : next;
      });
    return startActiveContextPolling(platform, merge, { invoke, doc: document });
  }, [platform]);
  const requestPermissions = useCallback(() => {
    invoke("request_accessibility_permissions").catch((e) => console.error("Accessibility request failed:", e));
  }, []);
  const testElevation = useCallback(async () => {
    try {
      const out = await invoke("execute_elevated_command", { command: "echo Success" });
      window.alert(`Elevation Successful: ${out}`);
    } catch (e) {
      window.alert(`Elevation Failed: ${elevationFailureText(e)}`);
    }
  }, []);
  return { context, requestPermissions, testElevation };
}

/** What the elevation test's alert says went wrong: the payload's message and detail when the
 *  failure carries one (never its raw JSON), else the failure's own text. */
export function elevationFailureText(e: unknown): string {
  const payload = parseErrorPayload(e);
  if (payload) return payload.detail ? `${payload.message} (${payload.detail})` : payload.message;
  return e instanceof Error ? e.message : String(e);
}
