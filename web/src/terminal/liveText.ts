// What the live terminal view writes into its widget besides the stream: the replayed text
// of a finished command and the line that opens a live view.

/** The initial text as the widget gets it: carriage return and line feed at every line end,
 *  and a final one when the text has none. */
export function replayText(text: string): string {
  const crlf = text.replace(/\r?\n/g, "\r\n");
  return text.endsWith("\n") ? crlf : `${crlf}\r\n`;
}

/** The first line of a live view, as text and as the widget gets it: in dim grey (colour 90). */
export const LIVE_BANNER_TEXT = "— live shell output —";
export const LIVE_BANNER = `\x1b[90m${LIVE_BANNER_TEXT}\x1b[0m\r\n`;
