// The studio's initials as a button that opens its website with the desktop's handler.
import { openUrl } from "./ipc/appShell";
import { STUDIO_INITIALS, STUDIO_NAME, STUDIO_SITE, siteDomain } from "./constants";

export function StudioLink({ className = "" }: { className?: string }) {
  const open = () => {
    openUrl(STUDIO_SITE).catch((e) => console.error("Opening the studio site failed:", e));
  };
  return (
    <button
      type="button"
      class={`studio-link ${className}`.trim()}
      title={STUDIO_NAME}
      aria-label={`${STUDIO_NAME} — ${siteDomain(STUDIO_SITE)}`}
      onClick={open}
    >
      {STUDIO_INITIALS}
    </button>
  );
}
