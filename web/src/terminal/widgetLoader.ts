// Loads the terminal widget's script (widgetModule.ts, an asset of its own) once, on demand:
// loadWidget() gives the module, loadedWidget() the module when it has come, for the callers
// that build a widget at once when they can. preloadWidget() loads it when the page is idle
// after its first paint, so that a run's first output does not wait for it.
import type * as WidgetModule from "./widgetModule";

export type Widget = typeof WidgetModule;

let loading: Promise<Widget> | null = null;
let loaded: Widget | null = null;

export function loadWidget(): Promise<Widget> {
  loading ??= import("./widgetModule").then(
    (m) => (loaded = m),
    (e: unknown) => {
      loading = null; // a later call tries again
      throw e;
    },
  );
  return loading;
}

export function loadedWidget(): Widget | null {
  return loaded;
}

/** Runs `fn` when the page has nothing else to do (soon, where the browser cannot tell). */
export function whenIdle(fn: () => void): void {
  if (typeof window.requestIdleCallback === "function") window.requestIdleCallback(fn, { timeout: 2000 });
  else setTimeout(fn, 250);
}

/** Starts loading the widget's script now, unless it has been asked for; a failure is logged
 *  (the view that needs the widget asks again). */
export function requestWidget(): void {
  void loadWidget().catch((e: unknown) => console.error("Loading the terminal widget failed:", e));
}

export function preloadWidget(): void {
  whenIdle(requestWidget);
}
