import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

// The pages are embedded into the native program and served from its own
// scheme, so everything is addressed from the root and no inline scripts are
// emitted (the pages run under a strict script policy).
export default defineConfig({
  plugins: [react()],
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    target: "es2022",
  },
  test: {
    environment: "jsdom",
    globals: true,
    include: ["src/**/*.test.{ts,tsx}"],
    setupFiles: ["src/test/setup.ts"],
    // The machine is shared with other builds and test runs; the first import of
    // a page transforms the whole UI kit and can take several seconds.
    testTimeout: 30000,
    hookTimeout: 30000,
  },
});
