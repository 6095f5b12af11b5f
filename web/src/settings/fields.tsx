// The text fields of settings, onboarding and the key dialog: plain text without spelling
// help or autocomplete, and secrets in password fields the browser never fills or keeps.
import type { JSX, Ref } from "preact";

type InputProps = JSX.IntrinsicElements["input"] & { inputRef?: Ref<HTMLInputElement> };

export function TextInput({ inputRef, ...props }: InputProps) {
  return <input ref={inputRef} class="settings-input" type="text" spellcheck={false} autocomplete="off" {...props} />;
}

export function SecretInput({ inputRef, ...props }: InputProps) {
  return <input ref={inputRef} class="settings-input" spellcheck={false} autocomplete="off" {...props} type="password" />;
}

/** The text of the field an input event came from. */
export const fieldText = (e: Event) => (e.currentTarget as HTMLInputElement).value;
