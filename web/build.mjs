// Builds the interface into dist/ with the fixed asset names the embedded table expects:
// one script (from src/main.tsx) and one style sheet (src/styles/index.css, which imports
// one file per family of rules). The names come from asset-names.json, which CMake reads
// too: "script" and "style" are the bundle's two outputs, "table" every file the back end
// embeds, in table order. The sheet opens with the embedded Google Sans Flex: the npm
// package's latin file cut to the characters of the interface and English text, weights
// 400 to 700 and kerning, as a data URL (the page loads nothing from outside).
import { build } from "esbuild";
import { cpSync, existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import subsetFont from "subset-font";

const names = JSON.parse(readFileSync(new URL("./asset-names.json", import.meta.url), "utf8"));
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
  outfile: out + names.script.slice(1),
  logLevel: "warning",
});

// Printable ASCII and the typographic marks the interface writes (— – … · ‘ ’ “ ” • ×).
const FONT_RANGES = [[0x20, 0x7e], [0xa0, 0xa0], [0xb7, 0xb7], [0xd7, 0xd7], [0x2013, 0x2014], [0x2018, 0x2019], [0x201c, 0x201d], [0x2022, 0x2022], [0x2026, 0x2026]];
const hex = (n) => n.toString(16).toUpperCase().padStart(4, "0");

async function embeddedFontFace() {
  const file = new URL("./node_modules/@fontsource-variable/google-sans-flex/files/google-sans-flex-latin-wght-normal.woff2", import.meta.url);
  let text = "";
  for (const [a, b] of FONT_RANGES) for (let c = a; c <= b; c++) text += String.fromCodePoint(c);
  const font = await subsetFont(readFileSync(file), text, {
    targetFormat: "woff2",
    variationAxes: { wght: { min: 400, max: 700 } },
    keepFeatures: ["kern"],
    noHinting: true,
  });
  const range = FONT_RANGES.map(([a, b]) => (a === b ? `U+${hex(a)}` : `U+${hex(a)}-${hex(b)}`)).join(",");
  return (
    `@font-face{font-family:"Google Sans Flex";font-style:normal;font-weight:400 700;font-display:swap;` +
    `src:url(data:font/woff2;base64,${font.toString("base64")}) format("woff2");unicode-range:${range}}`
  );
}

const styleFile = out + names.style.slice(1);
const sheet = await build({
  entryPoints: ["src/styles/index.css"],
  bundle: true,
  minify: true,
  // Safari 16 is the engine level of Debian 12's WebKitGTK.
  target: ["safari16"],
  write: false,
  outfile: styleFile,
  logLevel: "warning",
});
writeFileSync(styleFile, (await embeddedFontFace()) + "\n" + sheet.outputFiles[0].text);
cpSync("index.html", out + "index.html");
cpSync("public", out, { recursive: true });

const missing = names.table.filter((key) => !existsSync(out + key.slice(1)));
if (missing.length > 0) {
  console.error(`build.mjs: dist/ lacks ${missing.join(", ")}, which asset-names.json puts in the embedded table`);
  process.exit(1);
}
