import { availableParallelism } from "node:os";
import { defineConfig } from "vitest/config";

// End-to-end tests: the built page in Debian's Chromium against the bridge.
export default defineConfig({
  test: {
    include: ["e2e/**/*.e2e.ts"],
    // A test makes several waits of its own (each up to a minute); a loaded two-core machine
    // starts a browser and a bridge in seconds where a quiet one needs milliseconds.
    testTimeout: 240000,
    hookTimeout: 120000,
    // One Chromium and one bridge per worker: never more workers than the cores this run
    // may use (taskset and cgroup limits included), and at most four.
    maxWorkers: Math.max(1, Math.min(4, availableParallelism())),
    // A poll waits on the bridge, the model fake or the window: a loaded two-core machine
    // needs seconds where a quiet one needs milliseconds.
    expect: { poll: { timeout: 60000, interval: 50 } },
  },
});
