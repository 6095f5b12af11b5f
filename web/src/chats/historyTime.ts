// The time shown beside a chat in the history list: the time of day when it changed
// today, else the month and day, in the user's locale and local time.

export function historyTime(updatedAtSeconds: number, now: Date = new Date(), locale?: string): string {
  const when = new Date(updatedAtSeconds * 1000);
  const today =
    when.getFullYear() === now.getFullYear() && when.getMonth() === now.getMonth() && when.getDate() === now.getDate();
  return today
    ? when.toLocaleTimeString(locale, { hour: "numeric", minute: "2-digit" })
    : when.toLocaleDateString(locale, { month: "short", day: "numeric" });
}
