// Builds the interface into dist/ with the fixed asset names the embedded table expects.
// The names come from asset-names.json, which CMake reads too: "script" and "style" are
// the bundle's two outputs, "table" every file the back end embeds, in table order.
import { build } from "esbuild";
import { cpSync, existsSync, mkdirSync, readFileSync, rmSync } from "node:fs";

const names = JSON.parse(readFileSync(new URL("./asset-names.json", import.meta.url), "utf8"));
const out = new URL("./dist/", import.meta.url).pathname;
rmSync(out, { recursive: true, force: true });
mkdirSync(out + "assets", { recursive: true });

await build({
  entryPoints: ["src/main.ts"],
  bundle: true,
  format: "esm",
  target: "es2020",
  minify: true,
  legalComments: "none",
  outfile: out + names.script.slice(1),
  logLevel: "warning",
});
await build({
  entryPoints: ["src/styles.css"],
  bundle: true,
  minify: true,
  outfile: out + names.style.slice(1),
  logLevel: "warning",
});
cpSync("index.html", out + "index.html");
cpSync("public", out, { recursive: true });

const missing = names.table.filter((key) => !existsSync(out + key.slice(1)));
if (missing.length > 0) {
  console.error(`build.mjs: dist/ lacks ${missing.join(", ")}, which asset-names.json puts in the embedded table`);
  process.exit(1);
}
