import { defineConfig } from "vitest/config";

// The chat view's benchmarks: the built page in Debian's Chromium against the bridge,
// printing one line per figure (run by make bench).
export default defineConfig({
  test: {
    include: ["bench/**/*.bench.ts"],
    testTimeout: 600000,
    hookTimeout: 120000,
    fileParallelism: false,
    disableConsoleIntercept: true,
    reporters: ["dot"],
  },
});
