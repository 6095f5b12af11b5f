import { defineConfig } from "vitest/config";

// End-to-end tests: the built page in Debian's Chromium against the bridge.
export default defineConfig({
  test: {
    include: ["e2e/**/*.e2e.ts"],
    testTimeout: 60000,
    hookTimeout: 60000,
    maxWorkers: 4,
  },
});
