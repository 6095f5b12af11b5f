import { describe, expect, it } from "vitest";
import { KNOWLEDGE_TABS, knowledgeSizeText, shownRootPath } from "../../src/knowledge/knowledgeView";

describe("knowledge panel texts", () => {
  it.each([
    ["/home/u/.local/share/com.tavrinstudio.tavrin/tavrin/knowledge", "tavrin/knowledge"],
    ["/home/tavrin/.local/share/x/tavrin/knowledge", "tavrin/knowledge"],
    ["/srv/tavrin/data/tavrin/knowledge/deep", "tavrin/knowledge/deep"],
    ["/opt/knowledge", "/opt/knowledge"],
    ["/opt/mytavrin/knowledge", "/opt/mytavrin/knowledge"],
  ])("the root %s shows as %s", (root, shown) => {
    expect(shownRootPath(root)).toBe(shown);
  });

  it.each([
    [512, "skills", "0.5 KB · skills"],
    [1536, "uploads", "1.5 KB · uploads"],
    [0, "agents", "0.0 KB · agents"],
    [10 * 1024 * 1024, "uploads", "10240.0 KB · uploads"],
  ])("%i bytes in %s: %s", (size_bytes, category, text) => {
    expect(knowledgeSizeText({ size_bytes, category })).toBe(text);
  });

  it("shows the tabs in their own order, not the store's", () => {
    expect(KNOWLEDGE_TABS.map((t) => `${t.emoji} ${t.label}`)).toEqual([
      "🍄 Skills",
      "🤖 Agent knowledge",
      "📎 Uploads",
      "⚙️ Preferences",
    ]);
  });
});
