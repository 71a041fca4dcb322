import { I18nProvider } from "@lingui/react";
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { i18n } from "../../lib/i18n";
import { useAuthStore } from "../../stores/auth-store";
import { useUIStore } from "../../stores/ui-store";
import { installFakeBridge } from "../../test/fake-bridge";
import { createFakePrefs } from "../../test/fake-prefs";
import { installFakeIntersectionObserver, type FakeObserver } from "../../test/fake-intersection-observer";
import type { User } from "../../types/user";
import { SettingsPage } from "./SettingsPage";

// The language section's picker reads the translation instance, as under the page's provider.
const renderPage = () =>
  render(
    <I18nProvider i18n={i18n}>
      <SettingsPage />
    </I18nProvider>,
  );

const ada: User = {
  id: "u1",
  email: "ada@example.com",
  name: "Ada Lovelace",
  role: "user",
  plan: "pro",
  planCode: "pro",
};

const currentEntry = () =>
  within(screen.getByRole("navigation", { name: "Settings sections" })).getByRole("button", { current: "page" });

describe("SettingsPage", () => {
  let observers: FakeObserver[];
  const scrollIntoView = vi.fn();
  const initialUI = useUIStore.getState();
  beforeEach(() => {
    observers = installFakeIntersectionObserver();
    Element.prototype.scrollIntoView = scrollIntoView;
  });
  afterEach(() => {
    scrollIntoView.mockReset();
    useAuthStore.getState().reset();
    useUIStore.setState(initialUI, true);
    delete document.documentElement.dataset.platform;
  });

  it("lists the nine sections in order and marks the one crossing the band", () => {
    const { container, unmount } = renderPage();
    const sections = [...container.querySelectorAll("section[id]")];
    expect(sections.map((s) => s.id)).toEqual([
      "account",
      "models",
      "custom-modes",
      "library",
      "language",
      "conductor",
      "shortcuts",
      "diagnostics",
      "about",
    ]);
    expect(currentEntry()).toHaveTextContent("AccountProfile, plan & usage");

    const [observer] = observers;
    expect(observer?.options).toEqual({ rootMargin: "-30% 0px -50% 0px", threshold: [0, 0.5, 1] });
    expect(observer?.observed).toEqual(sections);
    const section = (id: string) => sections.find((s) => s.id === id) as Element;
    const crossing = [
      { target: section("models"), isIntersecting: true, intersectionRatio: 0.4 },
      { target: section("custom-modes"), isIntersecting: true, intersectionRatio: 0.7 },
      { target: section("library"), isIntersecting: false, intersectionRatio: 0.9 },
    ];
    // The first report, before the content has scrolled, leaves the page on its first section.
    act(() => observer?.notify(crossing));
    expect(currentEntry()).toHaveTextContent("Account");

    fireEvent.scroll(section("about").closest(".overflow-y-auto") as Element);
    act(() => observer?.notify(crossing));
    expect(currentEntry()).toHaveTextContent("Custom ModesBehavior overrides");
    act(() => observer?.notify([{ target: section("about"), isIntersecting: false, intersectionRatio: 0 }]));
    expect(currentEntry()).toHaveTextContent("Custom Modes");

    unmount();
    expect(observer?.disconnected).toBe(true);
  });

  it("jumps to a section chosen in the table of contents", async () => {
    const user = userEvent.setup();
    const { container } = renderPage();
    await user.click(screen.getByRole("button", { name: /^Keyboard/ }));
    expect(currentEntry()).toHaveTextContent("Keyboard");
    expect(scrollIntoView).toHaveBeenCalledWith({ behavior: "smooth", block: "start" });
    expect(scrollIntoView.mock.contexts[0]).toBe(container.querySelector("#shortcuts"));
  });

  it("shows each section's panel under its heading and description", () => {
    renderPage();
    const diagnostics = screen.getByRole("region", { name: "Diagnostics" });
    expect(diagnostics).toHaveTextContent("Diagnostics" + "What's live on this Desktop session right now.");
    expect(diagnostics.children.length).toBeGreaterThan(2);
    expect(screen.getByRole("region", { name: /^Cost Zaduviruv/ })).toContainElement(
      screen.getByRole("checkbox", { name: /Enable Cost Zaduviruv/ }),
    );
    expect(screen.getByRole("region", { name: "Language" })).toContainElement(
      screen.getByRole("combobox", { name: "Interface language" }),
    );
  });

  it("holds the library settings, drawn flush with the section's edges", async () => {
    useAuthStore.getState().setSession({ accessToken: "t", user: ada });
    installFakeBridge((cmd) =>
      cmd === "library_request"
        ? { defaultInstallTargets: ["codex"], wizardCompletedAt: null, autoUpdate: true, showCommunityDefault: false }
        : null,
    );
    renderPage();
    const library = screen.getByRole("region", { name: "Library" });
    expect(library).toHaveTextContent("Default install targets and skill update behavior." + "Loading preferences…");
    expect(await within(library).findByRole("checkbox", { name: /Codex/ })).toBeChecked();
    expect(within(library).getByRole("checkbox", { name: /Kestrovale agent/ })).not.toBeChecked();
    expect(within(library).getByRole("checkbox", { name: "Update installed skills automatically" })).toBeChecked();
    expect(library.lastElementChild).toHaveClass("-mx-5", "-mb-5");
  });

  it.each([
    ["linux", "Ctrl+B"],
    ["windows", "Ctrl+B"],
    ["macos", "⌘B"],
  ])("on the platform tag %s shows %s as one key cap", (platform, cap) => {
    document.documentElement.dataset.platform = platform;
    renderPage();
    const keyboard = screen.getByRole("region", { name: "Keyboard" });
    const row = within(keyboard).getByText("Toggle sidebar").parentElement as HTMLElement;
    expect([...row.querySelectorAll("kbd")].map((k) => k.textContent)).toEqual([cap]);
    const newline = within(keyboard).getByText("Newline").parentElement as HTMLElement;
    expect([...newline.querySelectorAll("kbd")].map((k) => k.textContent)).toEqual(["Shift", "Enter"]);
    expect(newline).toHaveTextContent("Shift+Enter");
  });

  it("shows the production build information for the default gateways", () => {
    renderPage();
    const about = screen.getByRole("region", { name: "About" });
    expect([...about.querySelectorAll("dt, dd")].map((e) => e.textContent)).toEqual([
      "Version",
      "0.1.20",
      "Gateway",
      "https://gateway.kestrovale.com",
      "Build",
      "Production",
    ]);
  });

  it("shows the account, or its e-mail twice when the name is absent", () => {
    renderPage();
    const account = () => screen.getByRole("region", { name: "Account" });
    expect(account()).toHaveTextContent("Not signed in.");

    act(() => useAuthStore.getState().setSession({ accessToken: "t", user: ada }));
    expect(account()).toHaveTextContent("AAda Lovelaceada@example.compro");
    act(() => useAuthStore.getState().setSession({ accessToken: "t", user: { ...ada, name: "" } }));
    expect(account()).toHaveTextContent("Aada@example.comada@example.compro");
  });

  it("signs out from the account card and leaves the settings view as the main view", async () => {
    const user = userEvent.setup();
    const prefs = createFakePrefs();
    const bridge = installFakeBridge((cmd, args) => prefs.answer(cmd, args) ?? null);
    useUIStore.setState({ mainView: "settings" });
    useAuthStore.getState().setSession({ accessToken: "t", user: ada });
    renderPage();
    await user.click(screen.getByRole("button", { name: "Sign out" }));
    expect(useAuthStore.getState().status).toBe("signed_out");
    await waitFor(() => expect(bridge.calls.map((c) => c.cmd)).toContain("auth_logout"));
    expect(useUIStore.getState().mainView).toBe("settings");
  });
});
