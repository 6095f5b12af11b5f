// @vitest-environment happy-dom
import { cleanup, fireEvent, render, waitFor } from "@testing-library/preact";
import { afterEach, describe, expect, it } from "vitest";
import { KnowledgePanel } from "../../src/knowledge/KnowledgePanel";
import { fakeBridge, type Handlers } from "../support/fakeBridge";
import type { KnowledgeFileEntry } from "../../src/common/ipc/types";

afterEach(cleanup);

function store(o: { packs?: boolean; dialog?: string[] | null; os?: string } = {}) {
  const files: KnowledgeFileEntry[] = [];
  const entry = (name: string, category: string, size_bytes = 512): KnowledgeFileEntry => ({
    id: `${category}-${name}`, name, category, path: `/k/${category}/${name}`, size_bytes, updated_at: "", extension: "md",
  });
  const handlers: Handlers = {
    list_knowledge_files: (a) => files.filter((f) => f.category === a.category),
    get_knowledge_root: () => "/home/tavrin/.local/share/id/tavrin/knowledge",
    list_skill_packs: () => {
      if (!o.packs) throw new Error("Skill packs not bundled.");
      return [{ id: "git", name: "Git workflow", description: "Everyday git", skillCount: 2 }];
    },
    install_skill_pack: () => {
      const added = [entry("commits.md", "skills"), entry("undo.md", "skills", 1536)];
      files.push(...added);
      return added;
    },
    import_knowledge_files: (a) => {
      const added = a.sourcePaths.map((p) => entry(p.split("/").pop()!, a.category));
      files.push(...added);
      return added;
    },
    delete_knowledge_file: (a) => {
      files.splice(files.findIndex((f) => f.id === a.id), 1);
      return null;
    },
    "shell:dialog.open": () => o.dialog ?? null,
  };
  const bridge = fakeBridge(handlers);
  return { bridge, files, view: render(<KnowledgePanel os={o.os} />) };
}
const tab = (v: ReturnType<typeof store>["view"], name: string) => fireEvent.click(v.getByRole("tab", { name: new RegExp(name) }));

describe("knowledge panel", () => {
  it("without bundled packs shows no pack section and no error; the root shows from the last tavrin folder", async () => {
    const { view } = store();
    await view.findByText("tavrin/knowledge");
    expect(view.getByTitle("/home/tavrin/.local/share/id/tavrin/knowledge")).toBeTruthy();
    expect(view.container.querySelector(".knowledge-skill-packs")).toBeNull();
    expect(view.container.querySelector(".onboarding-error")).toBeNull();
    expect(view.getByRole("tab", { selected: true }).textContent).toBe("🍄 Skills");
    expect(view.container.querySelector(".knowledge-empty")?.textContent).toBe(
      "No files yet — tap Add files to upload .md, .txt, or .json.",
    );
  });

  it.each([
    ["macos", "tap"],
    ["linux", "click"],
  ])("on %s the empty list's hint says %s", async (os, word) => {
    const { view } = store({ os });
    await view.findByText("tavrin/knowledge");
    expect(view.container.querySelector(".knowledge-empty")?.textContent).toBe(
      `No files yet — ${word} Add files to upload .md, .txt, or .json.`,
    );
  });

  it("installing a pack while Uploads is selected switches to Skills and lists its files", async () => {
    const { view } = store({ packs: true });
    const install = await view.findByRole("button", { name: "Install" });
    expect(view.getByText("2 skills")).toBeTruthy();
    tab(view, "Uploads");
    await waitFor(() => expect(view.getByRole("tab", { selected: true }).textContent).toContain("Uploads"));
    fireEvent.click(install);
    await view.findByText("undo.md");
    expect(view.getByRole("tab", { selected: true }).textContent).toContain("Skills");
    expect(view.getByText("1.5 KB · skills")).toBeTruthy();
    expect(view.getByText("0.5 KB · skills")).toBeTruthy();
  });

  it("two picked files in Agent knowledge are imported under agents and listed; a cancelled picker calls nothing", async () => {
    const picked = store({ dialog: ["/tmp/a.md", "/tmp/b.txt"] });
    tab(picked.view, "Agent knowledge");
    await waitFor(() => expect(picked.bridge.calls.at(-1)).toBeTruthy());
    fireEvent.click(picked.view.getByRole("button", { name: "Add files" }));
    await picked.view.findByText("b.txt");
    expect(picked.bridge.calls.find(([c]) => c === "shell:dialog.open")?.[1]).toEqual({
      multiple: true,
      directory: false,
      filters: [{ name: "Knowledge files", extensions: ["md", "txt", "json", "markdown"] }],
    });
    expect(picked.bridge.calls.find(([c]) => c === "import_knowledge_files")?.[1]).toEqual({
      sourcePaths: ["/tmp/a.md", "/tmp/b.txt"],
      category: "agents",
    });
    fireEvent.click(picked.view.getByRole("button", { name: "Remove a.md" }));
    await waitFor(() => expect(picked.view.queryByText("a.md")).toBeNull());
    cleanup();

    const cancelled = store({ dialog: null });
    await cancelled.view.findByText("tavrin/knowledge");
    const before = cancelled.bridge.names().length;
    fireEvent.click(cancelled.view.getByRole("button", { name: "Add files" }));
    await waitFor(() => expect(cancelled.bridge.names().slice(before)).toEqual(["shell:dialog.open"]));
    await new Promise((r) => setTimeout(r, 20)); // what is checked: nothing follows a cancel
    expect(cancelled.bridge.names().slice(before)).toEqual(["shell:dialog.open"]);
    expect(cancelled.view.container.querySelector(".onboarding-error")).toBeNull();
  });

  it("a failing list shows its text and keeps the list", async () => {
    const s = store();
    await s.view.findByText("tavrin/knowledge");
    fakeBridge({
      list_knowledge_files: () => { throw new Error("Knowledge store unreadable."); },
      get_knowledge_root: () => "/x/tavrin/knowledge",
    });
    tab(s.view, "Preferences");
    await s.view.findByText("Knowledge store unreadable.");
  });
});
