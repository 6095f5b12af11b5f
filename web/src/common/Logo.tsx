// The product's logo: its emoji in one of three sizes, hidden from assistive technology.
import { PRODUCT_EMOJI } from "./constants";

export type LogoSize = "sm" | "md" | "lg";
const SIZES: Record<LogoSize, string> = { sm: "1.1rem", md: "1.45rem", lg: "2rem" };

export function Logo({ size = "md", className = "" }: { size?: LogoSize; className?: string }) {
  return (
    <span class={`tavrin-logo ${className}`.trim()} style={{ fontSize: SIZES[size] }} aria-hidden="true">
      {PRODUCT_EMOJI}
    </span>
  );
}
