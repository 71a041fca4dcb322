import { fileURLToPath } from "node:url";

import linguiMacroPlugin from "@lingui/babel-plugin-lingui-macro";
import { getConfig } from "@lingui/conf";
import { lingui } from "@lingui/vite-plugin";
import babel, { defineRolldownBabelPreset } from "@rolldown/plugin-babel";
import tailwindcss from "@tailwindcss/vite";
import react from "@vitejs/plugin-react";
import { defineConfig } from "vitest/config";

// The crash reporter's address and release name are fixed at build time; unset means off.
const buildString = (name: string) => JSON.stringify(process.env[name] ?? "");

// Config and plug-in are given by path and by value: Lingui and Babel would otherwise look for them
// from the working folder, which need not be this one.
const linguiConfigPath = fileURLToPath(new URL("./lingui.config.ts", import.meta.url));
const linguiConfig = getConfig({ configPath: linguiConfigPath });

// Lingui's macros are a Babel transform; only modules that import a macro go through Babel.
const linguiMacros = defineRolldownBabelPreset({
  preset: () => ({ plugins: [[linguiMacroPlugin, { linguiConfig }]] }),
  rolldown: { filter: { code: /["']@lingui\/(core|react)\/macro["']/ } },
});

export default defineConfig({
  plugins: [
    react(),
    babel({ presets: [linguiMacros] }),
    // Catalogues are compiled when imported; an untranslated or malformed message fails the build.
    lingui({ configPath: linguiConfigPath, failOnMissing: true, failOnCompileError: true }),
    tailwindcss(),
  ],
  define: {
    __KESTROVALE_DESKTOP_SENTRY_DSN__: buildString("KESTROVALE_DESKTOP_SENTRY_DSN"),
    __KESTROVALE_DESKTOP_SENTRY_RELEASE__: buildString("KESTROVALE_DESKTOP_SENTRY_RELEASE"),
  },
  build: {
    outDir: "dist",
    emptyOutDir: true,
  },
  test: {
    environment: "jsdom",
    setupFiles: ["./src/test/setup.ts"],
    // A generous guard for a loaded machine; no test waits on time.
    testTimeout: 30_000,
  },
});
