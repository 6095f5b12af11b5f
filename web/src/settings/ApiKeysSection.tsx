// The "API keys" section: whether the cloud key is set and where it comes from, and adding,
// replacing or removing it in the keychain. A key set in the environment is shown as
// locked, with no buttons. Status loads and removals fail quietly (console only).
import { KeyRound, Lock, Pencil, Plus, Trash2 } from "lucide-preact";
import { useCallback, useEffect, useState } from "preact/hooks";
import { badgeText, loadKeyStatuses, removeKey, saveKey, type KeySlot, type KeyStatus } from "./apiKeys";
import { SecretKeyDialog } from "./SecretKeyDialog";

export interface ApiKeysSectionProps {
  onKeysChanged: () => void;
}

function EnvNote({ s }: { s: KeyStatus }) {
  return (
    <p class="api-key-env-note knowledge-muted">
      <Lock size={14} aria-hidden="true" />
      <span>
        Loaded from <code>{s.slot.envHint}</code>
        {s.envPath ? (
          <>
            {" "}
            in <code>{s.envPath}</code>
          </>
        ) : (
          " in your project .env"
        )}
        . Remove or change it in that file to update.
      </span>
    </p>
  );
}

export function ApiKeysSection({ onKeysChanged }: ApiKeysSectionProps) {
  const [statuses, setStatuses] = useState<KeyStatus[]>([]);
  const [loading, setLoading] = useState(true);
  const [removing, setRemoving] = useState<string | null>(null);
  const [dialog, setDialog] = useState<{ slot: KeySlot; configured: boolean } | null>(null);

  const reload = useCallback(async () => {
    try {
      setStatuses(await loadKeyStatuses());
    } catch (e) {
      console.error("Loading the key status failed:", e);
    }
  }, []);

  useEffect(() => {
    reload().finally(() => setLoading(false));
  }, [reload]);

  const remove = async (slot: KeySlot) => {
    setRemoving(slot.id);
    try {
      await removeKey(slot);
      await reload();
      onKeysChanged();
    } catch (e) {
      console.error("Removing the key failed:", e);
    } finally {
      setRemoving(null);
    }
  };

  const save = async (text: string) => {
    if (!dialog) return;
    await saveKey(dialog.slot, text);
    await reload();
    onKeysChanged();
  };

  return (
    <section class="settings-section">
      <h3 class="section-title">
        <KeyRound size={16} aria-hidden="true" />
        API keys
      </h3>
      <p class="knowledge-muted api-keys-intro">
        Keys are stored in your system keychain. Values are never shown in the app after saving.
      </p>
      {loading ? (
        <p class="knowledge-muted">Checking keys…</p>
      ) : (
        <ul class="api-key-list">
          {statuses.map((s) => (
            <li key={s.slot.id} class="api-key-row">
              <div class="api-key-row-head">
                <span class="api-key-row-name">{s.slot.name}</span>
                <span class={`api-key-badge ${s.configured ? "configured" : "missing"}`}>{badgeText(s)}</span>
              </div>
              <p class="knowledge-muted">{s.slot.description}</p>
              {s.lockedByEnv ? (
                <EnvNote s={s} />
              ) : (
                <div class="api-key-actions">
                  <button
                    type="button"
                    class="btn secondary api-key-btn"
                    onClick={() => setDialog({ slot: s.slot, configured: s.configured })}
                  >
                    {s.configured ? <Pencil size={14} aria-hidden="true" /> : <Plus size={14} aria-hidden="true" />}
                    {s.configured ? "Replace" : "Add key"}
                  </button>
                  {s.configured && s.source === "keychain" && (
                    <button
                      type="button"
                      class="btn secondary api-key-btn danger"
                      disabled={removing === s.slot.id}
                      onClick={() => void remove(s.slot)}
                    >
                      <Trash2 size={14} aria-hidden="true" />
                      Remove
                    </button>
                  )}
                </div>
              )}
            </li>
          ))}
        </ul>
      )}
      <SecretKeyDialog
        open={dialog !== null}
        title={dialog ? `${dialog.configured ? "Replace" : "Add"} ${dialog.slot.name}` : ""}
        description={
          dialog?.configured
            ? "Enter a new key. The previous key will be overwritten and is not shown."
            : "Paste your API key below. It will be saved to the system keychain."
        }
        confirmLabel={dialog?.configured ? "Replace key" : "Save key"}
        onClose={() => setDialog(null)}
        onSave={save}
      />
    </section>
  );
}
