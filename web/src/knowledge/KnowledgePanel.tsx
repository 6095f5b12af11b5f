// The knowledge panel: the knowledge store's files by category, the starter packs and the
// file picker. Created each time the overlay opens, so it starts on "Skills" with fresh
// data. Every failure ends up in the error line; the lists keep what they showed.
import { FileText, Folder, Plus, Trash2 } from "lucide-preact";
import { useCallback, useEffect, useRef, useState } from "preact/hooks";
import { failureText } from "../common/failure";
import { deleteKnowledgeFile, getKnowledgeRoot, importKnowledgeFiles, installSkillPack, listKnowledgeFiles, listSkillPacks, pickFiles } from "./knowledgeClient";
import { useLatest } from "../common/useLatest";
import { KNOWLEDGE_FILE_FILTER, KNOWLEDGE_TABS, knowledgeSizeText, shownRootPath, type KnowledgeTab } from "./knowledgeView";
import type { KnowledgeFileEntry, SkillPackInfo } from "../common/ipc/types";

type TabId = KnowledgeTab["id"];

/** `os` is the platform's name: the empty list's hint says "tap" on macOS, "click" elsewhere. */
export function KnowledgePanel({ os = "macos" }: { os?: string }) {
  const [tab, setTab] = useState<TabId>("skills");
  const [files, setFiles] = useState<KnowledgeFileEntry[]>([]);
  const [root, setRoot] = useState("");
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState("");
  const [packs, setPacks] = useState<SkillPackInfo[]>([]);
  const [installing, setInstalling] = useState<string | null>(null);
  // Only the latest refresh may fill the list (a slow answer for an earlier tab is dropped).
  const generation = useRef(0);
  const tabRef = useLatest(tab);

  const refresh = useCallback(async (category: TabId) => {
    const mine = ++generation.current;
    setLoading(true);
    setError("");
    try {
      const [list, path] = await Promise.all([listKnowledgeFiles(category), getKnowledgeRoot()]);
      if (mine !== generation.current) return;
      setFiles(list);
      setRoot(path);
    } catch (e) {
      if (mine === generation.current) setError(failureText(e));
    } finally {
      if (mine === generation.current) setLoading(false);
    }
  }, []);

  useEffect(() => {
    void refresh(tab);
  }, [tab, refresh]);

  useEffect(() => {
    listSkillPacks()
      .then(setPacks)
      .catch(() => setPacks([]));
  }, []);

  const install = async (id: string) => {
    setInstalling(id);
    setError("");
    try {
      await installSkillPack(id);
      if (tabRef.current === "skills") await refresh("skills");
      else setTab("skills");
    } catch (e) {
      setError(failureText(e));
    } finally {
      setInstalling(null);
    }
  };

  const addFiles = async () => {
    setError("");
    const category = tabRef.current;
    try {
      const picked = await pickFiles([KNOWLEDGE_FILE_FILTER]);
      if (picked.length === 0) return;
      await importKnowledgeFiles(picked, category);
      await refresh(tabRef.current);
    } catch (e) {
      setError(failureText(e));
    }
  };

  const remove = async (id: string) => {
    try {
      await deleteKnowledgeFile(id);
      await refresh(tabRef.current);
    } catch (e) {
      setError(failureText(e));
    }
  };

  return (
    <div class="knowledge-panel">
      <p class="knowledge-intro">
        Add skills, agent briefs, and reference files. Tavrin agents update <code>INDEX.md</code> and{" "}
        <code>user-preferences.md</code> as you work.
      </p>
      {packs.length > 0 && (
        <section class="knowledge-skill-packs" aria-labelledby="knowledge-packs-title">
          <h3 id="knowledge-packs-title" class="knowledge-packs-title">
            Starter packs
          </h3>
          <ul class="knowledge-packs-list">
            {packs.map((p) => (
              <li key={p.id} class="knowledge-pack-item">
                <div>
                  <strong>{p.name}</strong>
                  <div class="knowledge-muted">{p.description}</div>
                  <div class="knowledge-muted">{p.skillCount} skills</div>
                </div>
                <button
                  type="button"
                  class="btn secondary btn-sm"
                  disabled={installing !== null}
                  onClick={() => void install(p.id)}
                >
                  {installing === p.id ? "Installing…" : "Install"}
                </button>
              </li>
            ))}
          </ul>
        </section>
      )}
      <div class="knowledge-tabs" role="tablist" aria-label="Knowledge categories">
        {KNOWLEDGE_TABS.map((t) => (
          <button
            key={t.id}
            type="button"
            role="tab"
            aria-selected={tab === t.id}
            class={`knowledge-tab${tab === t.id ? " active" : ""}`}
            onClick={() => setTab(t.id)}
          >
            <span aria-hidden="true">{t.emoji}</span> {t.label}
          </button>
        ))}
      </div>
      <div class="knowledge-toolbar">
        <button type="button" class="btn primary knowledge-add-btn" onClick={() => void addFiles()}>
          <Plus size={16} aria-hidden="true" />
          Add files
        </button>
        {root && (
          <span class="knowledge-path" title={root}>
            <Folder size={14} aria-hidden="true" />
            {shownRootPath(root)}
          </span>
        )}
      </div>
      {error && <p class="onboarding-error">{error}</p>}
      {loading && <p class="knowledge-muted">Loading…</p>}
      <ul class="knowledge-list" role="tabpanel" aria-label={KNOWLEDGE_TABS.find((t) => t.id === tab)?.label}>
        {files.length === 0 && !loading ? (
          <li class="knowledge-empty">
            No files yet — {os === "macos" ? "tap" : "click"} <strong>Add files</strong> to upload <code>.md</code>, <code>.txt</code>, or{" "}
            <code>.json</code>.
          </li>
        ) : (
          files.map((f) => (
            <li key={f.id} class="knowledge-item">
              <FileText size={18} class="knowledge-item-icon" aria-hidden="true" />
              <div class="knowledge-item-text">
                <span class="knowledge-item-name" title={f.name}>
                  {f.name}
                </span>
                <span class="knowledge-muted">{knowledgeSizeText(f)}</span>
              </div>
              <button
                type="button"
                class="icon-btn"
                title="Remove"
                aria-label={`Remove ${f.name}`}
                onClick={() => void remove(f.id)}
              >
                <Trash2 size={16} aria-hidden="true" />
              </button>
            </li>
          ))
        )}
      </ul>
    </div>
  );
}
