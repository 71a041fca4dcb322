// Lint rules for the user interface, the shared package and the test gateway and end-to-end tests.
import js from "@eslint/js";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import tseslint from "typescript-eslint";

const ui = "apps/desktop/src/**/*.{ts,tsx}";
const sharedUi = "packages/shared-ui/src/**/*.{ts,tsx}";

// The page bridge is reached only through its wrapper module (test stand-ins aside), and native
// commands only through the typed wrappers.
const BRIDGE_MESSAGE = "The page bridge is reached only through src/lib/native-bridge.";
const bridgeSeam = {
  files: [ui],
  ignores: ["apps/desktop/src/lib/native-bridge.ts", "apps/desktop/src/test/**"],
  rules: {
    "no-restricted-globals": ["error", { name: "__KESTROVALE__", message: BRIDGE_MESSAGE }],
    "no-restricted-properties": [
      "error",
      { object: "window", property: "__KESTROVALE__", message: BRIDGE_MESSAGE },
      { object: "globalThis", property: "__KESTROVALE__", message: BRIDGE_MESSAGE },
      { object: "self", property: "__KESTROVALE__", message: BRIDGE_MESSAGE },
    ],
  },
};
const typedCommands = {
  files: [ui],
  // The mobile preview module wraps its own commands, with a bridge that tests can replace.
  ignores: [
    "apps/desktop/src/types/native-ipc.ts",
    "apps/desktop/src/lib/mobile-preview.ts",
    "apps/desktop/src/**/*.test.{ts,tsx}",
  ],
  rules: {
    "no-restricted-imports": [
      "error",
      {
        patterns: [
          {
            group: ["**/native-bridge"],
            importNames: ["invoke"],
            message: "Call native commands through the typed wrappers of src/types/native-ipc.",
          },
        ],
      },
    ],
  },
};

export default tseslint.config(
  { ignores: ["**/dist/**", "**/node_modules/**", "build/**"] },
  js.configs.recommended,
  tseslint.configs.recommended,
  {
    files: [ui, "packages/*/src/**/*.{ts,tsx}"],
    languageOptions: { globals: globals.browser },
  },
  {
    files: [ui, sharedUi],
    ...reactHooks.configs.flat.recommended,
  },
  {
    files: [
      "tests/gateway/**/*.ts",
      "tests/e2e/**/*.mjs",
      "bench/**/*.mjs",
      "tests/fixtures/**/*.{js,mjs}",
      "*.mjs",
      "**/*.config.ts",
    ],
    languageOptions: { globals: globals.node },
  },
  {
    rules: {
      "@typescript-eslint/no-unused-vars": [
        "error",
        { argsIgnorePattern: "^_", varsIgnorePattern: "^_", caughtErrorsIgnorePattern: "^_" },
      ],
    },
  },
  bridgeSeam,
  typedCommands,
);
