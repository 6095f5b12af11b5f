// The page's identity.
import { version } from "../../package.json";

export const PRODUCT_NAME = "Tavrin";
export const PRODUCT_EMOJI = "🍄";
export const STUDIO_INITIALS = "TS";
export const STUDIO_NAME = "Tavrin Studio";
/** The studio's website; the opener takes only https addresses. */
export const STUDIO_SITE = "https://tavrinstudio.com";
/** The package version, the same one the back end and the native About box show (the build
 *  checks that web/package.json and the project's version agree). */
export const VERSION: string = version;

/** The host name of an address ("tavrinstudio.com"). */
export function siteDomain(url: string): string {
  try {
    return new URL(url).hostname;
  } catch {
    return url;
  }
}
