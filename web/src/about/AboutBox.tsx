// The About box: the logo, the product name, the version and the studio credit over a
// dimmed overlay; a click on the overlay, OK or Escape (through the frame) closes it.
import { useRef } from "preact/hooks";
import { PRODUCT_NAME, VERSION } from "../common/constants";
import { useFocusTrap } from "../common/focusTrap";
import { Logo } from "../common/Logo";
import { StudioLink } from "../common/StudioLink";

export function AboutBox({ onClose }: { onClose: () => void }) {
  const card = useRef<HTMLDivElement>(null);
  useFocusTrap(card, true);
  return (
    <div class="modal-overlay" onClick={onClose}>
      <div
        ref={card}
        class="onboarding-card about-card"
        role="dialog"
        aria-modal="true"
        aria-labelledby="about-title"
        onClick={(e) => e.stopPropagation()}
      >
        <Logo size="lg" />
        <h2 id="about-title" class="onboarding-title">
          {PRODUCT_NAME}
        </h2>
        <p class="about-version">Version {VERSION}</p>
        <p class="onboarding-subtitle about-credit">
          Built with ❤️ by <StudioLink className="about-studio-inline" />
        </p>
        <div class="onboarding-actions">
          <button type="button" class="btn primary" onClick={onClose}>
            OK
          </button>
        </div>
      </div>
    </div>
  );
}
