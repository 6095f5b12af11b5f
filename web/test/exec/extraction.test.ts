import { describe, expect, it } from "vitest";
import {
  directCommandFrom,
  extractRunCommands,
  extractRunIntents,
  extractSkippedTags,
  hasValidFirstWord,
  isAskedToRun,
  isValidShellCommand,
  joinCommandLines,
  looksLikeEnglish,
  stripRunBlocks,
} from "../../src/exec/extraction";

const tag = (c: string) => `<tavrin-run>${c}</tavrin-run>`;
const fence = (lang: string, c: string) => "```" + lang + "\n" + c + "\n```";

describe("extractRunCommands and extractRunIntents", () => {
  it.each([
    ["a tag with a command", tag("command -v brew"), false, ["command -v brew"], []],
    ["a tag with English gives an intent", tag("check if brew is installed"), false, [], ["check if brew is installed"]],
    ["two lines in a tag are joined", tag("cd /tmp\nls"), false, ["cd /tmp && ls"], []],
    ["comments are dropped", tag("# go there\ncd /tmp\n  ls -la  \r\n"), false, ["cd /tmp && ls -la"], []],
    // A tag with a blank line is refused as written: neither a command nor an intent for the
    // planner (extractSkippedTags reports it).
    ["a tag with a blank line is neither", tag("# go there\ncd /tmp\n\n  ls -la  \r\n"), false, [], []],
    ["a console fence runs its prompted lines without the prompt", fence("console", "$ echo x\nx\n$  ls -la\n"), true, ["echo x && ls -la"], []],
    ["a prompt in a tag comes off too", tag("$ uname -a"), false, ["uname -a"], []],
    ["a tag with an English comment runs its command", tag("# check if brew is installed\ncommand -v brew"), false, ["command -v brew"], []],
    ["a bash fence alone is not run", "Try:\n" + fence("bash", "ls -la"), false, [], []],
    ["a bash fence runs when asked", "Try:\n" + fence("bash", "ls -la"), true, ["ls -la"], []],
    ["a fence runs beside a valid tag", tag("pwd") + "\n" + fence("sh", "ls"), false, ["pwd", "ls"], []],
    ["every shell language word counts", ["bash", "sh", "zsh", "shell", "console", "BASH"].map((l) => fence(l, "echo " + l)).join("\n"), true, ["echo bash", "echo sh", "echo zsh", "echo shell", "echo console"], []],
    ["other fences never run", fence("python", "print(1)") + fence("", "ls") + fence("js", "x"), true, [], []],
    ["blanks after the language word", "```bash   \n\nuname -a```", true, ["uname -a"], []],
    ["the same command in a tag and a fence is taken once", tag("ls -la") + fence("bash", "ls -la"), false, ["ls -la"], []],
    ["seven tags give the first five distinct", ["a1", "a2", "a1", "a3", "a4", "a5", "a6", "a7"].map(tag).join(""), false, ["a1", "a2", "a3", "a4", "a5"], []],
    ["an empty tag gives nothing", tag("   "), false, [], []],
    ["intents keep duplicates", tag("please help") + tag("please help"), false, [], ["please help", "please help"]],
    ["tags are case-insensitive", "<TAVRIN-RUN>uptime</Tavrin-Run>", false, ["uptime"], []],
    ["a marker in a tag is neither", tag("echo __TAVRIN_EXIT__"), false, [], ["echo __TAVRIN_EXIT__"]],
  ])("%s", (_name, reply, asked, commands, intents) => {
    expect(extractRunCommands(reply, asked)).toEqual(commands);
    expect(extractRunIntents(reply)).toEqual(intents);
  });
});

describe("extractSkippedTags", () => {
  it("gives the tags holding a blank line (comment lines aside), as written and trimmed", () => {
    const reply = [tag(" echo one\n\necho two "), tag("check if git is installed"), tag("ls\n# note\n\n"), tag("# a\n\n# b\npwd"), tag("cd /tmp\n  \nls")].join("\n");
    expect(extractSkippedTags(reply)).toEqual(["echo one\n\necho two"]);
    expect(extractRunIntents(reply)).toEqual(["check if git is installed"]);
    expect(extractRunCommands(reply, false)).toEqual(["ls", "pwd", "cd /tmp && ls"]);
  });
});

describe("isValidShellCommand", () => {
  it.each([
    ["command -v brew", true],
    ["hello", true],
    ["ls -la | grep x > out.txt", true],
    ["", false],
    ["   ", false],
    ["ls" + " -a".repeat(666), true], // 2,000 characters
    ["ls" + " -a".repeat(666) + "b", false],
    ["b".repeat(128) + " --version", true],
    ["b".repeat(129) + " --version", false],
    ["echo __TAVRIN_EXIT__", false],
    ["echo __tavrin_ec", false],
    ["printf '%s\\n' x", false],
    ["ls 2>/dev/null || true;", false],
    ["ls 2>/dev/null||true;  ", false],
    ["echo one\n\necho two", false],
    ["cd /tmp\nls", true],
    ["please list my files", false],
    ["show me all my photos", false],
    ["check if brew is installed", false],
    ["(echo x)", false],
    ["ls ~/Documents", true],
    ["@scope/tool run", true],
    ["日本 ls", false],
  ])("%# %s", (text, valid) => {
    expect(isValidShellCommand(text)).toBe(valid);
  });
});

describe("looksLikeEnglish", () => {
  it.each([
    ["one word", "hello", false],
    ["a request opener", "tell me", true],
    ["opener in capitals", "Help Me", true],
    ["opener with a second word that is not a request", "find .", false],
    ["three plain words", "list my files", false],
    ["four plain words", "list all my files", true],
    ["four words and a slash", "list all my /files", false],
    ["four words and a hyphen", "list all my-files now", false],
    ["four words and shell syntax", "echo a b c > d", false],
    ["a phrase anywhere", "ls -la # you should see it", true],
    ["the marker in any case", "X __TaVrIn", true],
    ["four words, three of letters only", "git log 3 files", false],
  ])("%s", (_name, text, english) => {
    expect(looksLikeEnglish(text)).toBe(english);
  });
});

describe("hasValidFirstWord", () => {
  it.each([
    ["./build.sh --fast", true],
    ["~/bin/tool", true],
    ["$EDITOR file", true],
    ["C:\\tools\\x.exe", false],
    ["café --x", false],
    ["   ", false],
  ])("%j → %s", (text, ok) => {
    expect(hasValidFirstWord(text)).toBe(ok);
  });
});

describe("isAskedToRun", () => {
  it.each([
    ["install wget for me", true],
    ["can you RUN it", true],
    ["npm   install the deps", true],
    ["npm i lodash", true],
    ["open a terminal", true],
    ["use the command line", true],
    ["check if git is there", true],
    ["$ ls", true],
    ["rerun nothing", false],
    ["what is a shell?", true],
    ["tell me a joke", false],
    ["  ", false],
    ["installation guide", false],
  ])("%j → %s", (text, asked) => {
    expect(isAskedToRun(text)).toBe(asked);
  });
});

describe("directCommandFrom", () => {
  it.each([
    ["a dollar prompt", "$ brew --version", "brew --version"],
    ["a dollar prompt with English", "$ please do it", null],
    ["run and backticks", "run `ls -la`", "ls -la"],
    ["a plain command", "ls -la", "ls -la"],
    ["between apostrophes both go", "'ls -la'", "ls -la"],
    ["run between apostrophes", "Run 'ls -la'  ", "ls -la"],
    ["apostrophes inside stay", "echo 'hi there'", "echo 'hi there'"],
    ["between backticks", "`pwd`", "pwd"],
    ["a lone opening apostrophe", "'uname -a", "uname -a"],
    ["a greeting is a command", "hello", "hello"],
    ["ok is a command", "ok", "ok"],
    ["a request is not", "please list my files", null],
    ["four plain words are not", "show me all my photos", null],
    ["a question mark is not", "what is my ip?", null],
    ["a blank text", "   ", null],
  ])("%s", (_name, text, command) => {
    expect(directCommandFrom(text)).toBe(command);
  });
});

describe("joinCommandLines and stripRunBlocks", () => {
  it("joins lines and refuses what is left invalid", () => {
    expect(joinCommandLines("$ echo x\nx")).toBe("echo x");
    expect(joinCommandLines("$ ls\nfile.txt\n$ pwd\n/home")).toBe("ls && pwd");
    expect(joinCommandLines("# only a comment\n\n")).toBeNull();
    expect(joinCommandLines("cd build\r\nmake -j4")).toBe("cd build && make -j4");
    expect(joinCommandLines("please install it")).toBeNull();
  });

  it.each([
    ["a reply of only tags strips to nothing", tag("ls") + "\n" + tag("pwd"), false, ""],
    ["fences and tags that run go, text stays", "Here:\n\n" + tag("ls") + "\n\n\n\nand\n" + fence("bash", "pwd") + "\ndone", false, "Here:\n\nand\n\ndone"],
    ["other fences stay", fence("python", "print(1)"), true, fence("python", "print(1)")],
    ["a fence that does not run stays", "Try this:\n" + fence("bash", "ls -la") + "\nthen look.", false, "Try this:\n" + fence("bash", "ls -la") + "\nthen look."],
    ["a fence that runs when asked goes", "Try this:\n" + fence("bash", "ls -la"), true, "Try this:"],
    ["an intent tag goes (its message reports it)", "Well:\n" + tag("check if git is installed"), false, "Well:"],
    ["a tag past the fifth command stays", ["a1", "a2", "a3", "a4", "a5", "a6"].map(tag).join(""), false, tag("a6")],
  ])("%s", (_name, reply, asked, shown) => {
    expect(stripRunBlocks(reply, extractRunCommands(reply, asked))).toBe(shown);
  });
});
