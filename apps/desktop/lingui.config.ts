// Message extraction and catalogues. Components mark their texts with Lingui's macros; the build
// replaces each marked text by its message id, and the catalogue of the active locale supplies the
// text. Only the English catalogue exists: `npm run i18n:extract` rewrites it from the sources.
import { defineConfig } from "@lingui/conf";
import { formatter } from "@lingui/format-po";

export default defineConfig({
  sourceLocale: "en",
  locales: ["en"],
  catalogs: [
    {
      path: "<rootDir>/src/locales/{locale}/messages",
      include: ["<rootDir>/src"],
      exclude: ["**/*.test.ts", "**/*.test.tsx", "<rootDir>/src/test/**"],
    },
  ],
  // Without origins the catalogue changes only when a text changes, not when code moves.
  format: formatter({ origins: false }),
});
