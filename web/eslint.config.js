// The page's lint rules: ESLint's and typescript-eslint's recommended sets (syntax only,
// no type information, so a run takes seconds), over the page, its tests, the end-to-end
// files and the benchmarks. Formatting is not linted; the code keeps the style it has.
import js from "@eslint/js";
import tseslint from "typescript-eslint";

export default tseslint.config(
  { ignores: ["dist/**", "node_modules/**", "public/**"] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    rules: {
      // The compiler already refuses unused names (noUnusedLocals, noUnusedParameters)
      // and unknown globals, in the browser's and Node's sets as each file uses them.
      "@typescript-eslint/no-unused-vars": "off",
      "no-undef": "off",
    },
  },
);
