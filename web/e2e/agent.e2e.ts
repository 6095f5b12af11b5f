// The cloud agent loop in a real browser against the bridge and the recording fake model
// server: tool calls, the review dialogs, the step limit, failures.
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { idle, send, shell, useChatApps } from "./chat";
import { cloudReply, reply, requests } from "./fakeModel";
import { shot, useBrowser } from "./fixture";

const browser = useBrowser();
const cloudApp = useChatApps(browser);

describe("cloud agent loop", () => {
  it("a risky shell_run opens the review with Deny focused; Escape blocks it, Approve runs it", async () => {
    const { app, page, model, b } = await cloudApp();
    mkdirSync(join(b.home, "scratch"));
    const rm = shell("rm -rf ./scratch");
    await reply(model, "openai", cloudReply(null, [rm]));
    await reply(model, "openai", cloudReply("I did not delete it."));
    await send(page, "please delete the scratch folder");
    const dialog = page.locator(".danger-modal");
    await dialog.waitFor();
    expect(await dialog.locator("h2").textContent()).toContain("Review command");
    expect(await dialog.locator(".cmd-preview").textContent()).toBe("rm -rf ./scratch");
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe("Deny");
    await shot(page, "agent-review");
    await page.keyboard.press("Escape");
    await page.locator(".msg.assistant", { hasText: "I did not delete it." }).waitFor();
    expect(existsSync(join(b.home, "scratch"))).toBe(true);
    const seen = await requests(model);
    const tool = seen[1].json.messages!.find((m) => m.role === "tool");
    expect(tool?.content).toBe('{"error":"Command blocked by user"}');

    // The run waits on a pipe until its live view has been seen.
    execFileSync("mkfifo", [join(b.home, "go")]);
    await reply(model, "openai", cloudReply(null, [{ name: "shell_run", arguments: { command: "for i in 1 2 3; do echo step-$i; done; cat go; rm -rf ./scratch" } }]));
    await reply(model, "openai", cloudReply("Deleted."));
    await send(page, "now do it for real");
    await dialog.waitFor();
    await dialog.getByRole("button", { name: "Approve" }).click();
    await page.locator(".msg.thinking .xterm-rows", { hasText: "step-2" }).waitFor();
    // The list follows its end: the whole thinking message with its terminal is in view.
    const belowEnd = () =>
      page.evaluate(() => {
        const list = document.querySelector(".chat-scroll")!;
        return Math.round(list.scrollHeight - list.scrollTop - list.clientHeight);
      });
    await expect.poll(belowEnd).toBeLessThanOrEqual(1);
    await shot(page, "agent-running");
    writeFileSync(join(b.home, "go"), "");
    await page.locator(".msg.assistant", { hasText: "Deleted." }).waitFor();
    const block = page.locator(".shell-command-block").last();
    expect(await block.locator(".shell-command-state").textContent()).toBe("Completed");
    expect(await block.locator(".shell-command-exit").textContent()).toBe("exit 0");
    expect(existsSync(join(b.home, "scratch"))).toBe(false);
    await expect.poll(belowEnd).toBeLessThanOrEqual(1);
    await shot(page, "agent-done");
    expect(app.errors).toEqual([]);
    await app.close();
  });

  it("a shell_run whose second line deletes a folder opens the review; Deny keeps the folder", async () => {
    const { app, page, model, b } = await cloudApp();
    mkdirSync(join(b.home, "victim"));
    const command = "echo hi\nrm -rf ./victim";
    await reply(model, "openai", cloudReply(null, [shell(command)]));
    await reply(model, "openai", cloudReply("Left it alone."));
    await send(page, "clean up the victim folder");
    const dialog = page.locator(".danger-modal");
    await dialog.waitFor();
    expect(await dialog.locator(".cmd-preview").textContent()).toBe(command);
    expect(await dialog.locator(".danger-modal-row span").nth(1).textContent()).toBe(
      "Destructive file deletion (rm -rf/rm -f) detected.",
    );
    await shot(page, "agent-review-line-break");
    await dialog.getByRole("button", { name: "Deny" }).click();
    await page.locator(".msg.assistant", { hasText: "Left it alone." }).waitFor();
    expect(existsSync(join(b.home, "victim"))).toBe(true);
    const tool = (await requests(model))[1].json.messages!.find((m) => m.role === "tool");
    expect(tool?.content).toBe('{"error":"Command blocked by user"}');
    expect(app.errors).toEqual([]);
    await app.close();
  });

  it("fs_read outside the workspace asks once; Allow once reads it for the model, Deny shows the path error", async () => {
    const { app, page, model } = await cloudApp();
    const outside = mkdtempSync(join(tmpdir(), "tavrin-outside-"));
    const file = join(outside, "secret.txt");
    writeFileSync(file, "the outside text\n");
    try {
      // As the model wrote it; the dialog shows the path that would be read.
      const read = { name: "fs_read", arguments: { path: `${outside}/./nowhere/../secret.txt` } };
      await reply(model, "openai", cloudReply(null, [read]));
      await reply(model, "openai", cloudReply("It says: the outside text"));
      await send(page, "read that file for me");
      const dialog = page.locator(".danger-modal");
      await dialog.waitFor();
      expect(await dialog.locator("h2").textContent()).toContain("Access path outside workspace");
      expect(await dialog.locator(".cmd-preview").textContent()).toBe(file);
      await shot(page, "agent-path-gate");
      await dialog.getByRole("button", { name: "Allow once" }).click();
      await page.locator(".msg.assistant", { hasText: "It says: the outside text" }).waitFor();
      expect(await page.locator(".msg.assistant", { hasText: "fs_read completed" }).count()).toBe(1);
      const tool = (await requests(model))[1].json.messages!.find((m) => m.role === "tool");
      expect(JSON.parse(tool!.content!)).toMatchObject({ content: "the outside text\n" });

      await reply(model, "openai", cloudReply(null, [read]));
      await reply(model, "openai", cloudReply("I could not read it."));
      await send(page, "please read it once more");
      await dialog.waitFor();
      await dialog.getByRole("button", { name: "Deny" }).click();
      await page.locator(".msg.assistant", { hasText: "I could not read it." }).waitFor();
      expect(await dialog.count()).toBe(0);
      const banner = page.locator(".agent-error-banner").last();
      expect(await banner.locator(".agent-error-message").textContent()).toBe("Path is outside workspace.");
      expect(await banner.locator(".agent-error-hint").textContent()).toBe("Approve access once or enable YOLO! in Settings.");
      await banner.getByRole("button", { name: "Details" }).click();
      expect(await banner.locator(".agent-error-detail").textContent()).toBe(file);
      await shot(page, "agent-path-denied");
      expect(app.errors).toEqual([]);
    } finally {
      rmSync(outside, { recursive: true, force: true });
    }
    await app.close();
  });

  it("ten tool-call replies in a row end at the step limit; arguments that are not JSON are reported", async () => {
    const { app, page, model } = await cloudApp();
    await reply(model, "openai", cloudReply(null, [{ name: "shell_run", arguments: "{command: ls" }]));
    await reply(model, "openai", cloudReply("Sorry, bad arguments."));
    await send(page, "list the files please");
    await page.locator(".msg.assistant", { hasText: "Sorry, bad arguments." }).waitFor();
    expect(await page.locator(".msg.assistant .msg-text", { hasText: "Invalid tool arguments for shell_run" }).count()).toBe(1);
    const tool = (await requests(model))[1].json.messages!.find((m) => m.role === "tool");
    expect(tool?.content).toBe('{"error":"Invalid tool arguments for shell_run"}');

    await reply(model, "openai", cloudReply(null, [{ name: "shell_run", arguments: { command: "echo again" } }]), { once: false });
    await send(page, "keep going until you are done");
    await page.locator(".msg.assistant", { hasText: "Reached the maximum number of agent steps. Review the actions above." }).waitFor({ timeout: 60000 });
    expect((await requests(model)).length).toBe(2 + 10);
    expect(await page.locator(".shell-command-block").count()).toBe(10);
    expect(app.errors).toEqual([]);
    await app.close();
  });

  it("a model call failing after a shell_run keeps that action's block before the sorry message", async () => {
    const { app, page, model, b } = await cloudApp();
    await reply(model, "openai", cloudReply(null, [shell("touch made.txt && echo made")]));
    await reply(model, "openai", { error: { message: "upstream exploded", type: "server_error" } }, { status: 500 });
    await send(page, "make a file for me and then describe it");
    const sorry = page.locator(".msg.assistant").last();
    await sorry.locator(".agent-error-banner").waitFor();
    await idle(page);
    expect(existsSync(join(b.home, "made.txt"))).toBe(true);
    const messages = page.locator(".chat-scroll .msg:not(.thinking)");
    const user = page.locator(".msg.user");
    expect(await user.last().textContent()).toContain("make a file for me and then describe it");
    const shown = await messages.evaluateAll((list) =>
      list.map((m) => (m.classList.contains("user") ? "user" : m.querySelector(".shell-command-block") ? "block" : m.querySelector(".agent-error-banner") ? "banner" : "text")),
    );
    expect(shown.slice(-3)).toEqual(["user", "block", "banner"]);
    expect(await page.locator(".shell-command-text").textContent()).toBe("touch made.txt && echo made");
    expect(await page.locator(".shell-command-output").textContent()).toBe("made");
    expect(await sorry.locator(".agent-error-message").textContent()).toMatch(/upstream exploded/);
    expect(app.errors).toEqual([]);
    await app.close();
  });

  it("a 200 reply with no choices is a failed request with its banner, not Done.", async () => {
    const { app, page, model } = await cloudApp();
    await reply(model, "openai", { id: "chatcmpl-e2e", object: "chat.completion", choices: [] });
    await send(page, "say something to me please");
    const sorry = page.locator(".msg.assistant").last();
    await sorry.locator(".agent-error-banner").waitFor();
    expect(await sorry.locator(".agent-error-message").textContent()).toBe("Unexpected cloud LLM response shape.");
    expect(await page.locator(".msg.assistant .msg-text", { hasText: /^Done\.$/ }).count()).toBe(0);
    expect(app.errors).toEqual([]);
    await app.close();
  });

  it("the model answering 500 gives the sorry message with its banner; a reload shows the stored chat with its blocks", async () => {
    const { app, page, model, b } = await cloudApp();
    await reply(model, "openai", cloudReply(null, [{ name: "shell_run", arguments: { command: "echo kept" } }]));
    await reply(model, "openai", cloudReply("Printed it."));
    await send(page, "print kept for me");
    await page.locator(".msg.assistant", { hasText: "Printed it." }).waitFor();
    await reply(model, "openai", { error: { message: "upstream exploded", type: "server_error" } }, { status: 500 });
    await send(page, "and now something else");
    const sorry = page.locator(".msg.assistant").last();
    await sorry.locator(".agent-error-banner").waitFor();
    expect(await sorry.locator(".agent-error-message").textContent()).toMatch(/upstream exploded/);
    await shot(page, "agent-500");
    await idle(page);
    // The reload shows what the bridge stored: wait until the sorry message is saved.
    const stored = async () => {
      const store = await b.invoke<{ active_id: string }>("get_chat_store");
      const chat = await b.invoke<{ messages: { text: string }[] }>("load_chat_session", { id: store.active_id });
      return chat.messages.some((m) => m.text.startsWith("Sorry, I couldn't complete that request: "));
    };
    await expect.poll(stored).toBe(true);
    await page.reload();
    await page.locator(".shell-command-block").waitFor();
    expect(await page.locator(".shell-command-text").textContent()).toBe("echo kept");
    expect(await page.locator(".msg.user", { hasText: "and now something else" }).count()).toBe(1);
    expect(await page.locator(".msg.assistant", { hasText: "Sorry, I couldn't complete that request: " }).count()).toBe(1);
    await app.close();
  });
});
