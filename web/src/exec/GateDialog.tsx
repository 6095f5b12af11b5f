// The frame both review dialogs share: a dimmed overlay with a modal card that keeps the
// keyboard focus while open.
import { ShieldAlert } from "lucide-preact";
import type { ComponentChildren } from "preact";
import { useRef } from "preact/hooks";
import { useFocusTrap } from "../common/focusTrap";

export function GateDialog({ id, title, children }: { id: string; title: string; children: ComponentChildren }) {
  const card = useRef<HTMLDivElement>(null);
  useFocusTrap(card, true);
  return (
    <div class="modal-overlay">
      <div ref={card} class="danger-modal" role="dialog" aria-modal="true" aria-labelledby={id}>
        <h2 id={id} class="danger-modal-title">
          <ShieldAlert size={20} aria-hidden="true" />
          {title}
        </h2>
        {children}
      </div>
    </div>
  );
}
