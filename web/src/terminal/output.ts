// The output of a finished command as the chat keeps and shows it: stderr when it has
// text, else stdout; and at most the last 2,000 lines and 64 KiB of it, so that a run of a
// million lines neither bloats the stored chat nor slows its layout. A first line says how
// much was left out, or that earlier lines are missing when the back end had already
// dropped some and their number is unknown.

export const KEPT_LINES = 2000;
export const KEPT_CHARS = 64 * 1024;

// The note a cut output starts with; without a count when the count is not known.
const NOTE = /^… (?:([\d,]+) earlier lines?|earlier lines|earlier output) not shown\n/;
// The line the back end puts first when it dropped the beginning of a run's output: how
// many lines went is not known then.
const TRIMMED = "[earlier output trimmed]\n";
const UNCOUNTED = "… earlier lines not shown\n";

interface Output {
  stdout?: string;
  stderr?: string;
}

/** The text a block shows: stderr when it is not blank, else stdout; trimmed; "(no output)"
 *  when empty. */
export function blockOutput(r: Output): string {
  const text = (r.stderr?.trim() ? r.stderr : r.stdout ?? "").trim();
  return text || "(no output)";
}

/** The last 2,000 lines and 64 KiB of the text behind a note of what was cut; the text
 *  itself when it is within both. Cutting a cut text again adds to its note. */
export function capOutput(text: string): string {
  const note = NOTE.exec(text);
  let body = note ? text.slice(note[0].length) : text;
  let uncounted = note !== null && !note[1];
  if (body.startsWith(TRIMMED)) {
    body = body.slice(TRIMMED.length);
    uncounted = true;
  }
  const start = Math.max(0, body.length - KEPT_CHARS);
  let cut = start;
  let from = body.length;
  for (let n = 0; n < KEPT_LINES && from > 0; n++) {
    const at = body.lastIndexOf("\n", from - 1);
    if (at < start) break;
    from = at;
    if (n === KEPT_LINES - 1) cut = at + 1;
  }
  if (cut === start && start > 0) {
    // Cut by size: begin at a line when the kept part has one.
    const nl = body.indexOf("\n", start);
    if (nl >= 0 && nl < body.length - 1) cut = nl + 1;
  }
  if (cut === 0) return uncounted && !note ? UNCOUNTED + body : text;
  if (uncounted) return UNCOUNTED + body.slice(cut);
  let hidden = note?.[1] ? Number(note[1].replace(/,/g, "")) : 0;
  for (let i = body.indexOf("\n"); i >= 0 && i < cut; i = body.indexOf("\n", i + 1)) hidden++;
  const what = hidden > 0 ? `${hidden.toLocaleString("en-US")} earlier ${hidden === 1 ? "line" : "lines"}` : "earlier output";
  return `… ${what} not shown\n${body.slice(cut)}`;
}
