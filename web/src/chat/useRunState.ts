// What the page shows of the chat's run: whether one is going, the thinking text it shows
// meanwhile, and the buffer of the shell output it streams. The frame holds it, since the
// chats' autosave, command execution and the back end's run events read or fill it too.
import { useRef, useState } from "preact/hooks";
import { newShellOutputBuffer, type ShellOutputBuffer } from "../terminal/thinking";

export interface RunState {
  isThinking: boolean;
  setIsThinking: (on: boolean) => void;
  thinkingText: string;
  setThinkingText: (text: string) => void;
  /** The same buffer for the page's lifetime. */
  shellOutput: ShellOutputBuffer;
}

export function useRunState(): RunState {
  const [isThinking, setIsThinking] = useState(false);
  const [thinkingText, setThinkingText] = useState("");
  const shellOutput = useRef(newShellOutputBuffer()).current;
  return { isThinking, setIsThinking, thinkingText, setThinkingText, shellOutput };
}
