import { defineConfig } from "vitest/config";

export default defineConfig({
  test: {
    environment: "jsdom",
    setupFiles: ["./src/test-setup.ts"],
    // A generous guard for a loaded machine; no test waits on time.
    testTimeout: 30_000,
  },
});
