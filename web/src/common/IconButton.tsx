// A button that shows only an icon. Its label is the accessible name and, unless a tooltip
// of its own is given, the tooltip too; a toggle passes `pressed`, which also marks the
// button "active".
import type { LucideIcon } from "lucide-preact";

interface IconButtonProps {
  icon: LucideIcon;
  size: number;
  class: string;
  label: string;
  title?: string;
  pressed?: boolean;
  onClick: () => void;
  onPointerDown?: (e: PointerEvent) => void;
}

export function IconButton(p: IconButtonProps) {
  const Icon = p.icon;
  return (
    <button
      type="button"
      class={p.pressed ? `${p.class} active` : p.class}
      title={p.title ?? p.label}
      aria-label={p.label}
      aria-pressed={p.pressed}
      onPointerDown={p.onPointerDown}
      onClick={p.onClick}
    >
      <Icon size={p.size} aria-hidden="true" />
    </button>
  );
}
