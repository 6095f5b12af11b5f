// The provider and model preferences for the views below the frame that read and change
// many of them (the chat's composer, the settings pane). The frame provides the value of
// its useLlmPrefs; a view outside the provider is a programming error.
import { createContext } from "preact";
import { useContext } from "preact/hooks";
import type { LlmPrefs } from "./useLlmPrefs";

export const PrefsContext = createContext<LlmPrefs | null>(null);

export function usePrefs(): LlmPrefs {
  const prefs = useContext(PrefsContext);
  if (!prefs) throw new Error("usePrefs is called outside PrefsContext.Provider.");
  return prefs;
}
