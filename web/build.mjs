// Builds the interface into dist/ with the fixed asset names the embedded table expects:
// one script (from src/main.tsx) and one style sheet (src/styles/index.css, which imports
// one file per family of rules).
import { build } from "esbuild";
import { cpSync, mkdirSync, rmSync } from "node:fs";

const out = new URL("./dist/", import.meta.url).pathname;
rmSync(out, { recursive: true, force: true });
mkdirSync(out + "assets", { recursive: true });

await build({
  entryPoints: ["src/main.tsx"],
  bundle: true,
  format: "esm",
  target: "es2020",
  jsx: "automatic",
  jsxImportSource: "preact",
  minify: true,
  legalComments: "none",
  outfile: out + "assets/index-DH3Wug7_.js",
  logLevel: "warning",
});
await build({
  entryPoints: ["src/styles/index.css"],
  bundle: true,
  minify: true,
  // Safari 16 is the engine level of Debian 12's WebKitGTK.
  target: ["safari16"],
  outfile: out + "assets/index-CSIEPzOn.css",
  logLevel: "warning",
});
cpSync("index.html", out + "index.html");
cpSync("public", out, { recursive: true });
