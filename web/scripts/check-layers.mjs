#!/usr/bin/env node
// The layering check of web/src: every folder is one layer, in the order below (common is
// the ground). A file may import from its own folder and from the folders listed before
// it, never from one listed after it, and every folder of src/ with source files must be in
// the list (styles/ holds style sheets only); the files at the top of src/ (main.tsx) stand
// above every folder. Imports are read from the
// source: `import … from "…"`, `export … from "…"`, `import "…"` and `import("…")` with a
// relative path (a bare name is a package and takes no part). Because the order is total,
// this also rules out import loops between folders.
//
//   node scripts/check-layers.mjs          the check; prints each fault
//   node scripts/check-layers.mjs --graph  the folder graph: each folder, then the folders
//                                          its files import from
// Exit status: 0 when the layers hold (or the graph was printed), 1 on a fault, 2 when the
// check could not run. make test runs the check.
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join, relative, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";

export const LAYERS = [
  "common",
  "theme",
  "attachments",
  "knowledge",
  "prefs",
  "terminal",
  "exec",
  "chats",
  "chat",
  "settings",
  "onboarding",
  "about",
  "app",
];

const SPECIFIER = /(?:^|[\s;])(?:import|export)\s[^;]*?\sfrom\s*["']([^"']+)["']|(?:^|[\s;])import\s*["']([^"']+)["']|\bimport\(\s*["']([^"']+)["']\s*\)/g;

/** The relative module paths a source text imports, in order. */
export function importsOf(text) {
  const out = [];
  const code = text.replace(/\/\*[\s\S]*?\*\//g, "").replace(/(^|[^:"'`])\/\/.*$/gm, "$1");
  for (const m of code.matchAll(SPECIFIER)) {
    const spec = m[1] ?? m[2] ?? m[3];
    if (spec.startsWith(".")) out.push(spec);
  }
  return out;
}

/** The layer of a path below src/ ("chat/ChatView.tsx" → "chat"); null for a file at the
 *  top of src/; undefined for a path outside src/. */
function layerOf(pathInSrc) {
  if (pathInSrc.startsWith("..")) return undefined;
  const parts = pathInSrc.split(sep);
  return parts.length > 1 ? parts[0] : null;
}

function sourceFiles(dir) {
  const out = [];
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) out.push(...sourceFiles(path));
    else if (/\.(ts|tsx|js|mjs)$/.test(entry.name)) out.push(path);
  }
  return out;
}

/** Every fault of the tree below `src`, and the folder graph. */
export function checkLayers(src, layers = LAYERS) {
  const rank = new Map(layers.map((name, i) => [name, i]));
  const faults = [];
  const graph = new Map(layers.map((name) => [name, new Set()]));
  const folders = readdirSync(src, { withFileTypes: true })
    .filter((e) => e.isDirectory() && sourceFiles(join(src, e.name)).length > 0)
    .map((e) => e.name);
  for (const folder of folders) {
    if (!rank.has(folder)) faults.push(`src/${folder}/ is no layer: add it to LAYERS in scripts/check-layers.mjs`);
  }
  for (const file of sourceFiles(src).sort()) {
    const from = relative(src, file);
    const fromLayer = layerOf(from);
    for (const spec of importsOf(readFileSync(file, "utf8"))) {
      const to = relative(src, resolve(dirname(file), spec));
      const toLayer = layerOf(to);
      if (toLayer === undefined || toLayer === fromLayer) continue;
      if (toLayer === null) {
        faults.push(`src/${from} imports ${spec}, a file at the top of src/, which stands above every folder`);
        continue;
      }
      if (fromLayer === null || !rank.has(fromLayer) || !rank.has(toLayer)) continue;
      graph.get(fromLayer).add(toLayer);
      if (rank.get(toLayer) > rank.get(fromLayer))
        faults.push(`src/${from} imports ${spec}: ${fromLayer}/ may not import from ${toLayer}/, a layer above it`);
    }
  }
  return { faults, graph };
}

function main() {
  const args = process.argv.slice(2);
  if (args.some((a) => a !== "--graph")) {
    console.error("usage: node scripts/check-layers.mjs [--graph]");
    return 2;
  }
  const src = join(dirname(fileURLToPath(import.meta.url)), "..", "src");
  let result;
  try {
    result = checkLayers(src);
  } catch (e) {
    console.error(`web layering: the check could not run: ${e.message}`);
    return 2;
  }
  if (args.includes("--graph")) {
    for (const [layer, uses] of result.graph) {
      const ordered = LAYERS.filter((l) => uses.has(l));
      console.log(`${layer}: ${ordered.join(" ") || "(nothing)"}`);
    }
    return 0;
  }
  for (const fault of result.faults) console.error(`web layering: ${fault}`);
  if (result.faults.length > 0) {
    console.error(`web layering: ${result.faults.length} fault(s); the order is ${LAYERS.join(" < ")}`);
    return 1;
  }
  console.log(`web layering: ${LAYERS.length} layers hold (${LAYERS.join(" < ")})`);
  return 0;
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) process.exitCode = main();
