// Builds the interface into dist/ with the fixed asset names the embedded table expects:
// one script (from src/main.tsx), the terminal widget's script (src/terminal/widgetModule.ts,
// which the first one imports on demand by its asset path) and one style sheet
// (src/styles/index.css, which imports one file per family of rules). The names come from
// asset-names.json, which CMake reads too: "script", "terminal" and "style" are the build's
// outputs, "table" every file the back end embeds, in table order. The sheet opens with the embedded Google Sans Flex: the npm
// package's Latin files cut to their letters and marks (FONT_FACES), weights 400 to 700,
// kerning and mark placement, as data URLs (the page loads nothing from outside).
import { build } from "esbuild";
import { cpSync, existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import subsetFont from "subset-font";

const names = JSON.parse(readFileSync(new URL("./asset-names.json", import.meta.url), "utf8"));
const out = new URL("./dist/", import.meta.url).pathname;
rmSync(out, { recursive: true, force: true });
mkdirSync(out + "assets", { recursive: true });

const scriptOptions = {
  bundle: true,
  format: "esm",
  target: "es2020",
  jsx: "automatic",
  jsxImportSource: "preact",
  minify: true,
  legalComments: "none",
  logLevel: "warning",
};
// The page's import of the widget's module becomes an import of the widget's own asset, by
// its path on the page's origin (the app's scheme or the bridge's address alike).
const widgetAsset = {
  name: "terminal-widget-asset",
  setup(b) {
    b.onResolve({ filter: /^\.\/widgetModule$/ }, () => ({ path: names.terminal, external: true }));
  },
};
await build({ ...scriptOptions, entryPoints: ["src/main.tsx"], outfile: out + names.script.slice(1), plugins: [widgetAsset] });
await build({ ...scriptOptions, entryPoints: ["src/terminal/widgetModule.ts"], outfile: out + names.terminal.slice(1) });

// The faces embedded from the npm package, one per file of it: the letters of Latin-1, the
// Latin Extended blocks and Vietnamese, with the punctuation, currency and typographic marks
// the files carry (control characters left out). Each code point belongs to one face only.
// The family has no Greek or Cyrillic; those fall back to Roboto and the system's faces.
// The font bytes have their own budget (make bench), apart from the sheet's rules.
const FONT_FACES = [
  {
    file: "latin",
    ranges: [[0x20, 0x7e], [0xa0, 0xff], [0x131, 0x131], [0x152, 0x153], [0x2bb, 0x2bc], [0x2c6, 0x2c6], [0x2da, 0x2da], [0x2dc, 0x2dc], [0x2000, 0x206f], [0x20ac, 0x20ac], [0x2122, 0x2122], [0x2191, 0x2191], [0x2193, 0x2193], [0x2212, 0x2212], [0x2215, 0x2215]],
  },
  {
    file: "latin-ext",
    ranges: [[0x100, 0x130], [0x132, 0x151], [0x154, 0x2ba], [0x2bd, 0x2c5], [0x2c7, 0x2cc], [0x2ce, 0x2d7], [0x2dd, 0x2ff], [0x1d00, 0x1dbf], [0x1e00, 0x1e9f], [0x1ef2, 0x1eff], [0x20a0, 0x20ab], [0x20ad, 0x20c0], [0x2113, 0x2113], [0x2c60, 0x2c7f], [0xa720, 0xa7ff]],
  },
  { file: "vietnamese", ranges: [[0x300, 0x301], [0x303, 0x304], [0x308, 0x309], [0x323, 0x323], [0x329, 0x329], [0x1ea0, 0x1ef1]] },
];
const hex = (n) => n.toString(16).toUpperCase().padStart(4, "0");

async function embeddedFontFace({ file, ranges }) {
  const source = new URL(`./node_modules/@fontsource-variable/google-sans-flex/files/google-sans-flex-${file}-wght-normal.woff2`, import.meta.url);
  let text = "";
  for (const [a, b] of ranges) for (let c = a; c <= b; c++) text += String.fromCodePoint(c);
  const font = await subsetFont(readFileSync(source), text, {
    targetFormat: "woff2",
    variationAxes: { wght: { min: 400, max: 700 } },
    keepFeatures: ["kern", "mark", "mkmk", "ccmp"],
    noHinting: true,
  });
  const range = ranges.map(([a, b]) => (a === b ? `U+${hex(a)}` : `U+${hex(a)}-${hex(b)}`)).join(",");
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
const faces = await Promise.all(FONT_FACES.map(embeddedFontFace));
writeFileSync(styleFile, faces.join("") + "\n" + sheet.outputFiles[0].text);
cpSync("index.html", out + "index.html");
cpSync("public", out, { recursive: true });

const missing = names.table.filter((key) => !existsSync(out + key.slice(1)));
if (missing.length > 0) {
  console.error(`build.mjs: dist/ lacks ${missing.join(", ")}, which asset-names.json puts in the embedded table`);
  process.exit(1);
}
