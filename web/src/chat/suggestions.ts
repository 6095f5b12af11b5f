// The suggestion texts offered on an empty chat, three drawn at random.
export const SUGGESTIONS = [
  "Summarize what I'm working on",
  "Help me automate a small task",
  "Explain this in simpler terms",
  "Draft a quick reply from my clipboard",
  "What's my active window about?",
  "Suggest a shell command for this job",
  "Turn this note into action items",
  "Plan my next three steps",
  "Debug why my script failed",
  "Write a one-liner for this repetitive task",
  "Compare these two approaches",
  "Polish this message before I send it",
  "Extract todos from this paragraph",
  "Explain this error message in plain English",
  "Brainstorm names for my new project",
  "What should I focus on right now?",
  "Help me learn this concept fast",
  "Organize my messy folder structure",
  "Walk me through a tool I've never used",
  "Start an adventure from my clipboard",
];

/** A uniform random permutation (Fisher-Yates from the last position down), cut to `count`. */
export function drawSuggestions(count = 3, random: () => number = Math.random): string[] {
  const list = [...SUGGESTIONS];
  for (let i = list.length - 1; i > 0; i--) {
    const j = Math.floor(random() * (i + 1));
    [list[i], list[j]] = [list[j], list[i]];
  }
  return list.slice(0, count);
}
