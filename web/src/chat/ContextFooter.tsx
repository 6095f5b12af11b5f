// The footer under the composer: what the assistant currently sees of the desktop (the
// active application, its window title, the clipboard), the accessibility notice, and the
// brand.
import { memo } from "../common/memo";
import { ChevronRight, Clipboard, Cpu, TriangleAlert, type LucideIcon } from "lucide-preact";
import { Logo } from "../common/Logo";
import { StudioLink } from "../common/StudioLink";
import type { ActiveContext } from "./activeContext";

function Tag({ icon: Icon, label, value, mono = false }: { icon: LucideIcon; label: string; value: string; mono?: boolean }) {
  return (
    <span class="context-tag" title={`${label}: ${value}`} aria-label={`${label}: ${value}`}>
      <Icon size={12} aria-hidden="true" />
      <span class={`context-tag-value${mono ? " mono" : ""}`}>{value}</span>
    </span>
  );
}

/** Memoised: it changes with the context, not with the composer's text. */
export const ContextFooter = memo(function ContextFooter({ context, compact, onRequestPermissions }: { context: ActiveContext; compact: boolean; onRequestPermissions: () => void }) {
  return (
    <footer class={`context-footer${compact ? " context-footer-compact" : ""}`} aria-label="Active context">
      {!compact && (
        <div class="context-tags">
          <Tag icon={Cpu} label="Active app" value={context.activeApp} />
          <Tag icon={ChevronRight} label="Window title" value={context.activeTitle} />
          <Tag icon={Clipboard} label="Clipboard" value={context.clipboardSnippet} mono />
          {!context.accessibilityGranted && (
            <button type="button" class="context-tag context-permission" onClick={onRequestPermissions}>
              <TriangleAlert size={12} aria-hidden="true" />
              Accessibility needed
            </button>
          )}
        </div>
      )}
      <span class="context-brand">
        <Logo size="sm" />
        <StudioLink />
      </span>
    </footer>
  );
});
