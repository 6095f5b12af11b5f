// The first-run wizard: connect a cloud API or a local Ollama server.
import { useRef } from "preact/hooks";
import { Logo } from "../about/Logo";
import { useFocusTrap } from "../about/focusTrap";
import { PRODUCT_NAME } from "../about/constants";
import type { OnboardingResult } from "../prefs/useLlmPrefs";

export interface OnboardingProps {
  onComplete: (result: OnboardingResult) => void;
}

export function Onboarding({ onComplete }: OnboardingProps) {
  void onComplete;
  const card = useRef<HTMLDivElement>(null);
  useFocusTrap(card, true);
  return (
    <div class="modal-overlay onboarding-overlay">
      <div ref={card} class="onboarding-card" role="dialog" aria-modal="true" aria-labelledby="onboarding-title">
        <div class="onboarding-spark">
          <Logo size="lg" />
        </div>
        <h2 id="onboarding-title" class="onboarding-title">
          Welcome to {PRODUCT_NAME}
        </h2>
        <p class="onboarding-subtitle">
          Connect a cloud API (DeepSeek, OpenAI-compatible) or a local Ollama model. Change anytime in Settings.
        </p>
      </div>
    </div>
  );
}
