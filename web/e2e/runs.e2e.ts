// The chat's runs against the bridge and the recording fake model server: the working
// folder within a run, Stop, runs that end after the user switched chats, direct commands,
// local replies and coloured terminal output.
import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { idle, send, shell, useChatApps } from "./chat";
import { cloudReply, localReply, reply, requests } from "./fakeModel";
import { shot, useBrowser } from "./fixture";

const browser = useBrowser();
const start = useChatApps(browser);
const local = () => start({ cloudKey: false }, { zolv_provider: "local" });

type Session = { messages: { role: string; text: string; command_executed?: string | null }[] };

describe("the working folder within a run", () => {
  it("cd into a scratch folder, then pwd in the same run, reports the scratch folder", async () => {
    const { app, page, model, b } = await start();
    mkdirSync(join(b.home, "scratch"));
    await reply(model, "openai", cloudReply(null, [shell("cd scratch")]));
    await reply(model, "openai", cloudReply(null, [shell("pwd")]));
    await reply(model, "openai", cloudReply("You are in scratch."));
    await send(page, "go into scratch and tell me where you are");
    await page.locator(".msg.assistant", { hasText: "You are in scratch." }).waitFor();
    const blocks = page.locator(".shell-command-block");
    expect(await blocks.nth(1).locator(".shell-command-output").textContent()).toBe(join(b.home, "scratch"));
    const tool = (await requests(model))[2].json.messages!.at(-1)!;
    expect(JSON.parse(tool.content!)).toMatchObject({ stdout: join(b.home, "scratch") });
    expect(app.errors).toEqual([]);
    await app.close();
  });
});

describe("Stop", () => {
  it("during a reply the fake holds for 5 s: the composer is usable at once, the late reply never shows, the next submit is the only request", async () => {
    const { app, page, model } = await start();
    await reply(model, "openai", cloudReply("LATE REPLY", [shell("echo LATE-TOOL")]), { delayMs: 5000 });
    await send(page, "tell me a long story please");
    await expect.poll(async () => (await requests(model)).length).toBe(1);
    await page.locator(".msg.thinking").getByRole("button", { name: "Stop" }).click();
    const input = page.locator("#tavrin-composer-input");
    expect(await input.isEnabled()).toBe(true);
    await page.locator(".msg.assistant .msg-text", { hasText: "Stopped." }).waitFor();
    await shot(page, "run-stopped");
    // What is checked: the fake sends its late answer 5 s after the request, and it never shows.
    const asked = (await requests(model))[0].received_ms;
    await page.waitForTimeout(Math.max(0, asked + 5500 - Date.now()));
    expect(await page.locator("text=LATE").count()).toBe(0);
    expect((await requests(model)).length).toBe(1);
    await reply(model, "openai", cloudReply("A short one."));
    await send(page, "then tell me a short story");
    await page.locator(".msg.assistant", { hasText: "A short one." }).waitFor();
    const seen = await requests(model);
    expect(seen).toHaveLength(2);
    expect(seen[1].json.messages!.at(-1)!.content).toBe("then tell me a short story");
    expect(await page.locator("text=LATE").count()).toBe(0);
    expect(await page.locator(".msg.assistant .msg-text", { hasText: "Stopped." }).count()).toBe(1);
    expect(app.errors).toEqual([]);
    await app.close();
  });
});

describe("a stopped command", () => {
  const command = "echo begun && sleep 30 && echo x";
  it.each([
    ["typed", async (page: Page) => send(page, command)],
    [
      "from the agent",
      async (page: Page, model: string) => {
        await reply(model, "openai", cloudReply(null, [shell(command)]));
        await send(page, "wait half a minute for me and then say x");
      },
    ],
  ])("%s keeps its block with what it printed and the state Stopped", async (_how, begin) => {
    const { app, page, model } = await start();
    await begin(page, model);
    await page.locator(".msg.thinking .xterm-rows", { hasText: "begun" }).waitFor();
    await page.locator(".msg.thinking").getByRole("button", { name: "Stop" }).click();
    await shot(page, `run-stopped-${_how}`);
    const block = page.locator(".shell-command-block");
    await block.waitFor();
    expect(await block.locator(".shell-command-text").textContent()).toBe(command);
    expect(await block.locator(".shell-command-state").textContent()).toBe("Stopped");
    expect(await block.locator(".shell-command-output").textContent()).toBe("begun");
    expect(await page.locator(".msg.assistant").last().locator(".shell-command-block").count()).toBe(1);
    await shot(page, "run-stopped-command");
    expect(app.errors).toEqual([]);
    await app.close();
  });

  it("yes, Stop, then a next command: its live view, thinking text and replay hold only its own output", async () => {
    const { app, page, b } = await start();
    await send(page, "yes");
    await page.locator(".msg.thinking .xterm-rows", { hasText: "y" }).waitFor();
    await page.locator(".msg.thinking").getByRole("button", { name: "Stop" }).click();
    await page.locator(".shell-command-block .shell-command-state", { hasText: "Stopped" }).waitFor();
    // The command runs until the test has looked at its live view: it reads a pipe that the
    // test closes afterwards, so a slow machine cannot end it early.
    execFileSync("mkfifo", [join(b.home, "go")]);
    await send(page, "echo after-yes && cat go");
    const live = page.locator(".msg.thinking .xterm-rows");
    await live.filter({ hasText: "after-yes" }).waitFor({ timeout: 60000 });
    const rows = (await live.locator("> div").allTextContents()).map((r) => r.trim());
    expect(rows.filter((r) => r === "y")).toEqual([]);
    expect(await page.locator(".msg.thinking .thinking-text").textContent()).not.toMatch(/^y$/m);
    writeFileSync(join(b.home, "go"), "");
    const block = page.locator(".shell-command-block").nth(1);
    await block.waitFor({ timeout: 60000 });
    expect(await block.locator(".shell-command-output").textContent()).toBe("after-yes");
    await block.getByRole("button", { name: "Terminal view" }).click();
    const replay = block.locator(".shell-command-live .xterm-rows");
    await replay.filter({ hasText: "after-yes" }).waitFor();
    expect((await replay.locator("> div").allTextContents()).map((r) => r.trim()).filter((r) => r === "y")).toEqual([]);
    expect(app.errors).toEqual([]);
    await app.close();
  }, 360000);
});

describe("a long output", () => {
  it("that the back end had trimmed says earlier lines are missing without a count", async () => {
    const { app, page } = await start();
    await send(page, "seq 1 200000");
    const output = page.locator(".shell-command-block .shell-command-output");
    await output.waitFor({ timeout: 120000 });
    const text = (await output.textContent())!;
    expect(text.split("\n")[0]).toBe("… earlier lines not shown");
    expect(text.trimEnd().endsWith("\n200000")).toBe(true);
    expect(app.errors).toEqual([]);
    await app.close();
  });
});

describe("a run and the chat it started in", () => {
  it("a reply that arrives after the user switched chats lands in its own chat; the other stays as it was", async () => {
    const now = Math.floor(Date.now() / 1000);
    const other = { id: "chat-other", title: "Other chat", updated_at: now - 100, messages: [{ role: "assistant", text: "welcome" }, { role: "user", text: "old question" }, { role: "assistant", text: "old answer" }] };
    const mine = { id: "chat-mine", title: "Mine", updated_at: now - 50, messages: [{ role: "assistant", text: "welcome" }] };
    const { app, page, model, b } = await start({ chats: { sessions: [other, mine], activeId: "chat-mine" } });
    await reply(model, "openai", cloudReply("The answer for mine."), { delayMs: 2500 });
    await send(page, "a question for my own chat");
    await expect.poll(async () => (await requests(model)).length).toBe(1);
    await page.locator(".chat-history-item", { hasText: "Other chat" }).click();
    await page.locator(".msg.assistant", { hasText: "old answer" }).waitFor();
    await page.locator(".chat-history-preview", { hasText: "The answer for mine." }).waitFor();
    await expect
      .poll(async () => (await b.invoke<Session>("load_chat_session", { id: "chat-mine" })).messages.map((m) => m.text))
      .toEqual(["welcome", "a question for my own chat", "The answer for mine."]);
    expect(await page.locator(".chat-scroll", { hasText: "The answer for mine." }).count()).toBe(0);
    expect(await page.locator(".chat-history-preview", { hasText: "The answer for mine." }).count()).toBe(1);
    const untouched = await b.invoke<Session>("load_chat_session", { id: "chat-other" });
    expect(untouched.messages.map((m) => m.text)).toEqual(["welcome", "old question", "old answer"]);
    await page.locator(".chat-history-item", { hasText: "a question for my own" }).click();
    await page.locator(".msg.assistant", { hasText: "The answer for mine." }).waitFor();
    expect(app.errors).toEqual([]);
    await app.close();
  });
});

describe("direct commands", () => {
  it("'ls -la' between quotes runs ls -la, without asking the model", async () => {
    const { app, page, model, b } = await start();
    await send(page, "'ls -la'");
    const block = page.locator(".shell-command-block");
    await block.waitFor();
    expect(await block.locator(".shell-command-text").textContent()).toBe("ls -la");
    expect(await block.locator(".shell-command-state").textContent()).toBe("Completed");
    expect(await block.locator(".shell-command-output").textContent()).toContain("total");
    expect(await requests(model)).toHaveLength(0);
    const store = await b.invoke<{ active_id: string }>("get_chat_store");
    await expect
      .poll(async () => (await b.invoke<Session>("load_chat_session", { id: store.active_id })).messages.at(-1)?.command_executed)
      .toBe("ls -la");
    await app.close();
  });
});

describe("local model", () => {
  it("a tagged command runs and shows its block; ls -la typed runs without a model request", async () => {
    const { app, page, model } = await local();
    expect(await page.locator("#tavrin-composer-input").getAttribute("placeholder")).toBe("Ask Tavrin or type a shell command…");
    await send(page, "ls -la");
    await page.locator(".shell-command-block").waitFor();
    expect(await requests(model)).toHaveLength(0);

    await reply(model, "ollama", localReply("Let me check.\n<tavrin-run>command -v ls</tavrin-run>"));
    await send(page, "is the ls program on this machine?");
    await page.locator(".shell-command-text", { hasText: "command -v ls" }).waitFor();
    expect(await page.locator(".msg.assistant .msg-text", { hasText: "Let me check." }).count()).toBe(1);
    const seen = await requests(model);
    expect(seen).toHaveLength(1);
    expect(seen[0].path).toBe("/api/chat");
    expect(seen[0].json.messages![0].content).toContain("## Terminal execution (important)");
    await shot(page, "local-tag");
    expect(app.errors).toEqual([]);
    await app.close();
  });

  it("a reply that is only a fenced bash block shows as it came; an English intent with the planner off is skipped", async () => {
    const { app, page, model } = await local();
    const fenced = "```bash\nls -la\n```";
    await reply(model, "ollama", localReply(fenced));
    await send(page, "how would I list my files here?");
    await page.locator(".msg.assistant .msg-text", { hasText: "```bash" }).waitFor();
    expect(await page.locator(".msg.assistant .msg-text").last().textContent()).toBe(fenced);
    expect(await page.locator(".shell-command-block").count()).toBe(0);

    await reply(model, "ollama", localReply("<tavrin-run>check if git is installed</tavrin-run>"));
    await send(page, "do I have git on this machine?");
    await page
      .locator(".msg-text", { hasText: 'Skipped invalid shell command (use a real CLI command, not English): "check if git is installed"' })
      .waitFor();
    expect(await page.locator(".shell-command-block").count()).toBe(0);
    expect(app.errors).toEqual([]);
    await app.close();
  });
});

describe("local replies", () => {
  it("a fenced block the user did not ask to run stays in the text as written, and nothing runs", async () => {
    const { app, page, model } = await local();
    const text = "Here is how:\n```bash\nls -la\n```\nIt lists hidden files too.";
    await reply(model, "ollama", localReply(text));
    await send(page, "how would I list my files here?");
    await page.locator(".msg.assistant .msg-text", { hasText: "Here is how:" }).waitFor();
    expect(await page.locator(".msg.assistant .msg-text").last().textContent()).toBe(text);
    expect(await page.locator(".shell-command-block").count()).toBe(0);
    expect(app.errors).toEqual([]);
    await app.close();
  });

  it.each([
    ["a console fence runs its command without the prompt", "please run it", "```console\n$ echo from-console\nfrom-console\n```", "echo from-console", null],
    [
      "a tag with a blank line is reported skipped and never runs",
      "print one and two",
      "<tavrin-run>echo one\n\necho two</tavrin-run>",
      null,
      'Skipped invalid shell command: "echo one\n\necho two"',
    ],
  ])("%s", async (_name, ask, text, ran, skipped) => {
    const { app, page, model } = await local();
    await reply(model, "ollama", localReply(text));
    await send(page, ask);
    const blocks = page.locator(".shell-command-block");
    if (ran) await blocks.waitFor();
    else await page.locator(".msg.assistant .msg-text", { hasText: "Skipped invalid shell command" }).waitFor();
    await idle(page);
    if (ran) {
      expect(await blocks.locator(".shell-command-text").textContent()).toBe(ran);
      expect(await blocks.locator(".shell-command-state").textContent()).toBe("Completed");
      expect(await blocks.locator(".shell-command-output").textContent()).toBe("from-console");
    } else {
      expect(await blocks.count()).toBe(0);
      expect(await page.locator(".msg.assistant .msg-text").last().textContent()).toBe(skipped);
    }
    expect(app.errors).toEqual([]);
    await app.close();
  });

  it("with the planner on, a tag with a blank line is skipped without reaching the planner; an English tag is planned and runs", async () => {
    const { app, page, model, b } = await local();
    await b.invoke("set_command_planner", { enabled: true, model: "llama3.2:1b", useChatLocalModel: false, ggufPath: "" });
    await reply(model, "ollama", localReply("<tavrin-run>echo one\n\necho two</tavrin-run>\n<tavrin-run>check if git is installed</tavrin-run>"));
    await reply(model, "ollama", localReply("echo planned"));
    await send(page, "print one and two, and see about git");
    const block = page.locator(".shell-command-block");
    await block.waitFor();
    await idle(page);
    expect(await block.count()).toBe(1);
    expect(await block.locator(".shell-command-text").textContent()).toBe("echo planned");
    expect(await block.locator(".shell-command-output").textContent()).toBe("planned");
    const texts = await page.locator(".msg.assistant .msg-text").allTextContents();
    expect(texts).toContain("Command planner converted intent to: `echo planned`");
    expect(texts).toContain('Skipped invalid shell command: "echo one\n\necho two"');
    const seen = await requests(model);
    expect(seen.map((r) => r.json.messages!.at(-1)!.content)).toEqual(["print one and two, and see about git", "check if git is installed"]);
    expect(app.errors).toEqual([]);
    await app.close();
  }, 360000);
});

describe("terminal", () => {
  // A run without output has the page build the live widget ahead and, while idle, run some
  // numbered lines through it and reset it; the next run's view holds its own lines only.
  it("a live view after a run without output, once the page was idle, holds only its own lines", async () => {
    const { app, page, b } = await start();
    await send(page, "true");
    await page.locator(".shell-command-block").waitFor({ timeout: 60000 });
    await idle(page);
    // The widget waits out of the page's sight; once warmed and reset it has no scrollback.
    await expect
      .poll(
        () =>
          page.evaluate(() => {
            const parked = [...document.querySelectorAll<HTMLElement>("body > div[aria-hidden]")].find((d) => d.querySelector(".xterm"));
            const area = parked?.querySelector<HTMLElement>(".xterm-scroll-area");
            const view = parked?.querySelector<HTMLElement>(".xterm-viewport");
            return Boolean(area && view && area.offsetHeight <= view.clientHeight);
          }),
        { timeout: 60000 },
      )
      .toBe(true);
    execFileSync("mkfifo", [join(b.home, "go")]);
    await send(page, "seq 1 3 && cat go");
    const live = page.locator(".msg.thinking .xterm-rows");
    await live.filter({ hasText: "3" }).waitFor({ timeout: 60000 });
    const rows = (await live.locator("> div").allTextContents()).map((r) => r.trim()).filter((r) => /^\d+$/.test(r));
    expect(rows).toEqual(["1", "2", "3"]);
    writeFileSync(join(b.home, "go"), "");
    await idle(page);
    expect(app.errors).toEqual([]);
    await app.close();
  }, 360000);

  it("coloured output renders in colour in the live terminal and in the command block's terminal view", async () => {
    const { app, page, model, b } = await start();
    // The run waits on a pipe until the live view has been seen.
    execFileSync("mkfifo", [join(b.home, "go")]);
    await reply(model, "openai", cloudReply(null, [shell("printf '\\033[31mred\\033[0m\\n'; cat go")]));
    await reply(model, "openai", cloudReply("Printed in red."));
    await send(page, "print something red for me");
    const live = page.locator(".msg.thinking .xterm-rows .xterm-fg-1", { hasText: "red" });
    await live.waitFor();
    await shot(page, "terminal-live-colour");
    writeFileSync(join(b.home, "go"), "");
    await page.locator(".msg.assistant", { hasText: "Printed in red." }).waitFor();
    const block = page.locator(".shell-command-block");
    expect(await block.locator(".shell-command-output").textContent()).toBe("red");
    await block.getByRole("button", { name: "Terminal view" }).click();
    await block.locator(".shell-command-live .xterm-rows .xterm-fg-1", { hasText: "red" }).waitFor();
    expect(await block.getByRole("button", { name: "Hide terminal" }).count()).toBe(1);
    await shot(page, "terminal-block-colour");
    expect(app.errors).toEqual([]);
    await app.close();
  });
});
