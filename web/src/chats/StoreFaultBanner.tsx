// The banner of a chat store that cannot be read: the store's error, the file it is in,
// and the remedy that keeps the file and starts a new store.
import { useState } from "preact/hooks";
import { ErrorBanner } from "../common/ErrorBanner";
import type { AgentErrorPayload } from "../common/ipc/types";

export const STORE_FILE_TEXT = "chats/store.json in Tavrin's data folder";
export const SET_ASIDE_LABEL = "Keep the damaged file and start a new store";
export const NOT_SAVED_NOTICE = "This chat will not be saved: the chat store could not be read.";

export function StoreFaultBanner({ fault, onSetAside }: { fault: AgentErrorPayload; onSetAside: () => Promise<void> }) {
  const [busy, setBusy] = useState(false);
  const payload: AgentErrorPayload = {
    ...fault,
    hint: `The chat store file, ${STORE_FILE_TEXT}, could not be read and was left as it is. Chats are not saved until it is mended or set aside.`,
  };
  const setAside = () => {
    setBusy(true);
    onSetAside().finally(() => setBusy(false));
  };
  return (
    <div class="store-fault-banner">
      <ErrorBanner payload={payload} action={{ label: SET_ASIDE_LABEL, onClick: setAside, busy }} />
    </div>
  );
}
