// One labelled row of a settings section: the label on the left, its control on the right.
import type { ComponentChildren } from "preact";

export interface SettingsRowProps {
  label: string;
  htmlFor: string;
  title?: string;
  class?: string;
  children: ComponentChildren;
}

export function SettingsRow({ label, htmlFor, title, class: extra, children }: SettingsRowProps) {
  return (
    <div class={`settings-row${extra ? ` ${extra}` : ""}`} title={title}>
      <label for={htmlFor}>{label}</label>
      <div class="settings-control">{children}</div>
    </div>
  );
}
