import { defineConfig } from "vitest/config";

// Unit and component tests; component tests ask for happy-dom in their first line.
export default defineConfig({
  esbuild: { jsx: "automatic", jsxImportSource: "preact" },
  test: {
    include: ["test/**/*.test.{ts,tsx}"],
    testTimeout: 20000,
  },
});
