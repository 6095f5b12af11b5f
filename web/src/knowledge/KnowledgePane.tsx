// The knowledge pane over the content pane: its heading with the close button, and the
// knowledge library below. The frame opens and closes it and keeps the focus inside.
import { BookOpen, X } from "lucide-preact";
import type { RefObject } from "preact";
import { KnowledgePanel } from "./KnowledgePanel";

export interface KnowledgePaneProps {
  paneRef: RefObject<HTMLDivElement>;
  headingRef: RefObject<HTMLHeadingElement>;
  os?: string;
  onClose: () => void;
}

export function KnowledgePane(p: KnowledgePaneProps) {
  return (
    <div ref={p.paneRef} class="overlay-pane knowledge-pane">
      <div class="app-header">
        <h2 ref={p.headingRef} class="app-header-title" tabIndex={-1}>
          <BookOpen size={18} class="accent-icon" aria-hidden="true" />
          Knowledge &amp; skills
        </h2>
        <button type="button" class="icon-btn" aria-label="Close knowledge" title="Close knowledge" onClick={p.onClose}>
          <X size={18} aria-hidden="true" />
        </button>
      </div>
      <div class="overlay-scroll">
        <KnowledgePanel os={p.os} />
      </div>
    </div>
  );
}
