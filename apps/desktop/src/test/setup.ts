import "@testing-library/jest-dom/vitest";
// The page loads the translation module first; so do the tests.
import "../lib/i18n";

import { cleanup } from "@testing-library/react";
import { afterEach } from "vitest";

afterEach(() => {
  cleanup();
  delete window.__KESTROVALE__;
});
