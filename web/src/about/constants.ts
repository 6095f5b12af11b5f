// The page's identity.
export const PRODUCT_NAME = "Tavrin";
export const PRODUCT_EMOJI = "🍄";
export const STUDIO_INITIALS = "TS";
export const STUDIO_NAME = "Tavrin Studio";
/** The studio's website; the opener takes only https addresses. */
export const STUDIO_SITE = "https://tavrinstudio.com";
export const VERSION = "0.2.0-beta.1";

/** The host name of an address ("tavrinstudio.com"). */
export function siteDomain(url: string): string {
  try {
    return new URL(url).hostname;
  } catch {
    return url;
  }
}
