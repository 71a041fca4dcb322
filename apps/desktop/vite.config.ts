import { fileURLToPath } from "node:url";

import linguiMacroPlugin from "@lingui/babel-plugin-lingui-macro";
import { getConfig } from "@lingui/conf";
import { lingui } from "@lingui/vite-plugin";
import babel, { defineRolldownBabelPreset } from "@rolldown/plugin-babel";
import tailwindcss from "@tailwindcss/vite";
import react from "@vitejs/plugin-react";
import { runnerImport, type Plugin } from "vite";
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

// The main window's page carries the login screen drawn at build time (see
// src/components/app/login-shell.tsx), so that its first paint does not wait for the scripts.
// The other windows' pages keep an empty root: they draw other screens.
const loginShellModule = fileURLToPath(new URL("./src/components/app/login-shell.tsx", import.meta.url));
const EMPTY_ROOT = '<div id="root"></div>';

function loginShell(): Plugin {
  return {
    name: "kestrovale-login-shell",
    apply: "build",
    async transformIndexHtml(html, context) {
      if (!context.filename.endsWith("/index.html")) return html;
      if (!html.includes(EMPTY_ROOT)) throw new Error(`index.html has no ${EMPTY_ROOT} to draw the login screen into`);
      const { module } = await runnerImport<{ loginShellMarkup: () => string }>(loginShellModule, {
        configFile: false,
        logLevel: "warn",
      });
      return html.replace(EMPTY_ROOT, `<div id="root">${module.loginShellMarkup()}</div>`);
    },
  };
}

export default defineConfig({
  plugins: [
    react(),
    babel({ presets: [linguiMacros] }),
    // Catalogues are compiled when imported; an untranslated or malformed message fails the build.
    lingui({ configPath: linguiConfigPath, failOnMissing: true, failOnCompileError: true }),
    tailwindcss(),
    loginShell(),
  ],
  define: {
    __KESTROVALE_DESKTOP_SENTRY_DSN__: buildString("KESTROVALE_DESKTOP_SENTRY_DSN"),
    __KESTROVALE_DESKTOP_SENTRY_RELEASE__: buildString("KESTROVALE_DESKTOP_SENTRY_RELEASE"),
  },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    rolldownOptions: {
      input: {
        index: fileURLToPath(new URL("./index.html", import.meta.url)),
        "mobile-preview": fileURLToPath(new URL("./mobile-preview.html", import.meta.url)),
      },
    },
  },
  test: {
    environment: "jsdom",
    setupFiles: ["./src/test/setup.ts"],
    // A generous guard for a loaded machine; no test waits on time.
    testTimeout: 30_000,
  },
});
