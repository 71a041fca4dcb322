import "@testing-library/jest-dom/vitest";
// The page loads the translation module first; so do the tests.
import "../lib/i18n";

import { cleanup, configure } from "@testing-library/react";
import { afterEach } from "vitest";

// Waits for what the page shows (findBy…, waitFor) allow for a loaded machine: they end as soon as
// the condition holds, so only a failing test waits the whole time.
configure({ asyncUtilTimeout: 10_000 });

afterEach(() => {
  cleanup();
  delete window.__KESTROVALE__;
});
