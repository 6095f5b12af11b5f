// Builds the interface into dist/ with the fixed asset names the embedded table expects.
import { build } from "esbuild";
import { cpSync, mkdirSync, rmSync } from "node:fs";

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
  outfile: out + "assets/index-DH3Wug7_.js",
  logLevel: "warning",
});
await build({
  entryPoints: ["src/styles.css"],
  bundle: true,
  minify: true,
  outfile: out + "assets/index-CSIEPzOn.css",
  logLevel: "warning",
});
cpSync("index.html", out + "index.html");
cpSync("public", out, { recursive: true });
