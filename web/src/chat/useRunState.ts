// What the page shows of the chat's run: whether one is going, the thinking text it shows
// meanwhile (held outside the frame's state, so a change renders only what shows it), and
// the buffer of the shell output it streams. The frame holds it, since the chats' autosave,
// command execution and the back end's run events read or fill it too.
import { useRef, useState } from "preact/hooks";
import { newShellOutputBuffer, type ShellOutputBuffer } from "../terminal/thinking";
import { newThinkingText, type ThinkingText } from "./thinkingText";

export interface RunState {
  isThinking: boolean;
  setIsThinking: (on: boolean) => void;
  /** The same store for the page's lifetime. */
  thinking: ThinkingText;
  setThinkingText: (text: string) => void;
  /** The same buffer for the page's lifetime. */
  shellOutput: ShellOutputBuffer;
}

export function useRunState(): RunState {
  const [isThinking, setIsThinking] = useState(false);
  const thinking = useRef(newThinkingText()).current;
  const shellOutput = useRef(newShellOutputBuffer()).current;
  return { isThinking, setIsThinking, thinking, setThinkingText: thinking.set, shellOutput };
}
