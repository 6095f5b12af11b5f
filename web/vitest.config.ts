import { defineConfig } from "vitest/config";

// Unit and component tests; component tests ask for happy-dom in their first line.
export default defineConfig({
  esbuild: { jsx: "automatic", jsxImportSource: "preact" },
  test: {
    include: ["test/**/*.test.{ts,tsx}"],
    // Generous for a loaded two-core machine: the bridge's own tests start it in a hook.
    testTimeout: 60000,
    hookTimeout: 60000,
    setupFiles: ["test/support/waits.ts"],
  },
});
