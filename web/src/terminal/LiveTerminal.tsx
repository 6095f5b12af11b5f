// The live terminal view of the shell's raw output.
export interface LiveTerminalProps {
  active: boolean;
  streaming?: boolean;
  initialText?: string;
  className?: string;
}

export function LiveTerminal({ active, initialText = "", className = "" }: LiveTerminalProps) {
  if (!active) return null;
  return (
    <div class={`live-terminal-wrap ${className}`.trim()} role="region" aria-label="Terminal output">
      <pre class="live-terminal-text">{initialText}</pre>
    </div>
  );
}
