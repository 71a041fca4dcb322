import { I18nProvider } from "@lingui/react";
import { render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";

import { i18n } from "../../lib/i18n";
import { installFakeIntersectionObserver } from "../../test/fake-intersection-observer";
import { SettingsPage } from "./SettingsPage";

// The language section's picker reads the translation instance, as under the page's provider.
const renderPage = () =>
  render(
    <I18nProvider i18n={i18n}>
      <SettingsPage />
    </I18nProvider>,
  );

// A build whose VITE_GATEWAY_HTTP overrides the production gateway.
vi.mock("../../lib/config", async (importOriginal) => {
  const actual = await importOriginal<typeof import("../../lib/config")>();
  return { ...actual, ...actual.resolveConfig({ VITE_GATEWAY_HTTP: " https://gateway.dev.test " }) };
});

describe("SettingsPage in a build with an overridden gateway", () => {
  it("shows the overridden address and the dev build", () => {
    installFakeIntersectionObserver();
    renderPage();
    const about = screen.getByRole("region", { name: "About" });
    expect([...about.querySelectorAll("dd")].map((e) => e.textContent)).toEqual([
      "0.1.20",
      "https://gateway.dev.test",
      "Dev (override gateway)",
    ]);
  });
});
