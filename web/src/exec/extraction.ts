// Shell commands in the text of a local model's reply and of the user's own input: the
// "tavrin-run" tags and shell fences a reply may carry, the test that tells a command line
// from English, the direct-command test of the composer text, and the reply cleaned for
// display. Pure text functions; the back end checks every command again before it runs.

/** The longest command we accept, in characters. */
export const MAX_COMMAND_CHARS = 2000;
/** The longest first word of a command. */
export const MAX_FIRST_WORD_CHARS = 128;
/** At most this many commands are taken from one reply. */
export const MAX_COMMANDS_PER_REPLY = 5;

// A run tag: <tavrin-run>…</tavrin-run>, any text with line breaks, shortest match.
const RUN_TAG = /<tavrin-run>([\s\S]*?)<\/tavrin-run>/gi;

// A shell fence: ``` and one of the shell language words, optional white space (line feeds
// too), a line feed, the content (shortest match) and the closing ``` anywhere. A fence of
// another language, or of none, is not a command.
const SHELL_FENCE = /```(?:bash|sh|zsh|shell|console)\s*\n([\s\S]*?)```/gi;

// Words that say the user wants something run, each as a whole word; in the two-word forms
// any run of white space separates the words.
const INTENT_WORDS =
  /\b(?:run|execute|exec|install|uninstall|brew\s+install|npm\s+i|npm\s+install|pip\s+install|cargo\s+install|terminal|shell|command line|cli|check if|verify|homebrew)\b/i;

// The whole composer text as a command: an optional "run" and white space, an optional
// opening backtick or apostrophe, the command (group 2: ASCII letters, digits, white space
// and _ . / \ = - | & > < ' " $), an optional closing backtick or apostrophe, trailing
// white space. Group 1 is the opening quote, group 3 the closing one.
const DIRECT_COMMAND = /^(?:run\s+)?([`']?)([A-Za-z0-9\s_./\\=\-|&><'"$]+)([`']?)\s*$/i;

// Lines our own shell wrapper prints or that try to forge it (case-sensitive): the marker
// prefix, the wrapper's printf of a quoted marker, and the wrapper's trailing no-fail tail.
const MARKER_TEXT = /__tavrin|__TAVRIN|printf\s+'%s|2>\/dev\/null\s*\|\|\s*true;\s*$/;

// A first word may hold ASCII letters, digits and @ $ ~ . / \ _ -.
const FIRST_WORD = /^[A-Za-z0-9@$~./\\_-]+$/;

// Characters of shell syntax; a text with any of them is not taken for English prose.
const SHELL_SYNTAX = /[|&;$`<>=\\/-]/;
const ASCII_WORD = /^[A-Za-z]+$/;

const ENGLISH_PHRASES = [
  "try to",
  "install it again",
  "please",
  "could you",
  "would you",
  "let me",
  "make sure",
  "check if",
  "is installed",
  "are installed",
  "not installed",
  "run the",
  "you can",
  "you should",
  "want to",
  "need to",
  "whether",
  "installed or not",
  "homebrew is",
  "__tavrin",
];

const REQUEST_OPENERS = new Set(["try", "please", "could", "would", "check", "verify", "see", "find", "tell", "help", "ensure", "make"]);
const REQUEST_SECOND_WORDS = new Set(["to", "if", "the", "that", "whether", "out", "it", "me", "sure"]);

function words(text: string): string[] {
  const t = text.trim();
  return t ? t.split(/\s+/) : [];
}

/** Length in characters (code points), so a surrogate pair counts once. */
function charCount(text: string): number {
  let n = 0;
  for (const _ of text) n++;
  return n;
}

export function looksLikeEnglish(text: string): boolean {
  const lower = text.toLowerCase();
  if (ENGLISH_PHRASES.some((p) => lower.includes(p))) return true;
  const w = words(text);
  if (w.length < 2) return false;
  if (REQUEST_OPENERS.has(w[0].toLowerCase()) && REQUEST_SECOND_WORDS.has(w[1].toLowerCase())) return true;
  if (w.length < 4 || SHELL_SYNTAX.test(text)) return false;
  return w.filter((x) => ASCII_WORD.test(x)).length >= 4;
}

export function hasValidFirstWord(text: string): boolean {
  const first = words(text)[0] ?? "";
  return first.length > 0 && first.length <= MAX_FIRST_WORD_CHARS && FIRST_WORD.test(first);
}

export function isValidShellCommand(text: string): boolean {
  const t = text.trim();
  const n = charCount(t);
  if (n < 1 || n > MAX_COMMAND_CHARS) return false;
  if (t.includes("\n\n") || MARKER_TEXT.test(t) || looksLikeEnglish(t)) return false;
  return hasValidFirstWord(t);
}

export function isAskedToRun(text: string): boolean {
  const t = text.trim();
  if (!t) return false;
  return INTENT_WORDS.test(t) || t.startsWith("$ ");
}

/** The composer text as a command to run at once, or null. A command typed between a
 *  matching pair of quotes or backticks loses both of them. */
export function directCommandFrom(text: string): string | null {
  const t = text.trim();
  if (t.startsWith("$ ")) {
    const rest = t.slice(2).trim();
    return isValidShellCommand(rest) ? rest : null;
  }
  const m = DIRECT_COMMAND.exec(t);
  if (!m) return null;
  let command = m[2];
  // The run may hold apostrophes, so the greedy capture swallows a closing apostrophe;
  // after an opening one it is the closing quote of the pair, not part of the command.
  if (m[1] === "'" && m[3] === "" && command.trimEnd().endsWith("'")) command = command.trimEnd().slice(0, -1);
  command = command.trim();
  return isValidShellCommand(command) ? command : null;
}

// A console prompt in front of a command line: "$" and a blank.
const PROMPT = /^\$\s+/;

/** The lines of a block as one command joined with " && ", without blank lines and
 *  comments; null when nothing is left or the result is not a valid command. A block
 *  written as a console session (lines behind a "$ " prompt) gives its prompted lines
 *  without the prompt; the other lines are what they printed. */
export function joinCommandLines(block: string): string | null {
  let lines = block
    .split(/\r?\n/)
    .map((l) => l.trim())
    .filter((l) => l !== "" && !l.startsWith("#"));
  if (lines.some((l) => l.startsWith("$ "))) {
    lines = lines.filter((l) => l.startsWith("$ ")).map((l) => l.replace(PROMPT, ""));
  }
  if (lines.length === 0) return null;
  const joined = lines.join(" && ").trim();
  return isValidShellCommand(joined) ? joined : null;
}

function contents(pattern: RegExp, text: string): string[] {
  return [...text.matchAll(pattern)].map((m) => m[1]);
}

/** A tag's content without its comment lines, trimmed. */
function tagBody(content: string): string {
  return content
    .split(/\r?\n/)
    .filter((l) => !l.trim().startsWith("#"))
    .join("\n")
    .trim();
}

/** A tag's content that is not a command as written (its comment lines aside): English,
 *  a blank line between commands, or anything else the check refuses. It never runs as it
 *  is: it goes to the planner, or is reported skipped. */
function isIntent(content: string): boolean {
  const c = tagBody(content);
  return c !== "" && !isValidShellCommand(c);
}

/** A tag holding a blank line between its lines: commands the check refuses as written,
 *  so they are reported skipped and run neither joined nor through the planner. */
function holdsBlankLine(content: string): boolean {
  return tagBody(content).includes("\n\n");
}

export function extractRunCommands(reply: string, askedToRun: boolean): string[] {
  const found: string[] = [];
  const take = (blocks: string[]) => {
    for (const block of blocks) {
      const command = joinCommandLines(block);
      if (command !== null && !found.includes(command)) found.push(command);
    }
  };
  take(contents(RUN_TAG, reply).filter((c) => !isIntent(c)));
  if (askedToRun || found.length > 0) take(contents(SHELL_FENCE, reply));
  return found.slice(0, MAX_COMMANDS_PER_REPLY);
}

/** The contents of run tags that are not commands (English the model put in a tag), for
 *  the planner; a tag holding a blank line is none of them. */
export function extractRunIntents(reply: string): string[] {
  return contents(RUN_TAG, reply)
    .map((c) => c.trim())
    .filter((c) => isIntent(c) && !holdsBlankLine(c));
}

/** The contents of run tags holding a blank line: each is reported skipped, nothing runs. */
export function extractSkippedTags(reply: string): string[] {
  return contents(RUN_TAG, reply)
    .map((c) => c.trim())
    .filter(holdsBlankLine);
}

/** The reply as shown beside the runs of `commands` (what extractRunCommands gave): a tag
 *  or fence goes when its command runs, and a tag also when it is an intent (its own
 *  message reports it); any other block stays as the model wrote it. */
export function stripRunBlocks(reply: string, commands: string[]): string {
  const runs = (content: string) => {
    const command = joinCommandLines(content);
    return command !== null && commands.includes(command);
  };
  return reply
    .replace(RUN_TAG, (whole, content: string) => (isIntent(content) || runs(content) ? "" : whole))
    .replace(SHELL_FENCE, (whole, content: string) => (runs(content) ? "" : whole))
    .trim()
    .replace(/\n{3,}/g, "\n\n");
}
