// What the assistant sees of the desktop (the active application and window, the
// clipboard, the accessibility permission), polled once the platform is known.
import { useCallback, useState } from "preact/hooks";
import { invoke } from "../ipc/bridge";
import type { PlatformInfo } from "../ipc/types";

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

export interface ActiveContextState {
  context: ActiveContext;
  requestPermissions: () => void;
  testElevation: () => Promise<void>;
}

export function useActiveContext(platform: PlatformInfo | null): ActiveContextState {
  void platform;
  const [context] = useState<ActiveContext>(INITIAL_ACTIVE_CONTEXT);
  const requestPermissions = useCallback(() => {
    invoke("request_accessibility_permissions").catch((e) => console.error("Accessibility request failed:", e));
  }, []);
  const testElevation = useCallback(async () => {
    try {
      const out = await invoke<string>("execute_elevated_command", { command: "echo Success" });
      window.alert(`Elevation Successful: ${out}`);
    } catch (e) {
      window.alert(`Elevation Failed: ${e instanceof Error ? e.message : String(e)}`);
    }
  }, []);
  return { context, requestPermissions, testElevation };
}
