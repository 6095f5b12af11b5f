// The knowledge panel: the knowledge store's files by category, the starter packs and the
// file picker. Created each time the overlay opens.
export function KnowledgePanel() {
  return (
    <div class="knowledge-panel">
      <p class="knowledge-intro">
        Add skills, agent briefs, and reference files. Tavrin agents update <code>INDEX.md</code> and{" "}
        <code>user-preferences.md</code> as you work.
      </p>
    </div>
  );
}
