import { act, cleanup, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { useInstall } from "../../hooks/use-install";
import { useInstallRequest } from "../../hooks/use-install-request";
import { useLibraryPreferences } from "../../hooks/use-library-preferences";
import type { InstallTarget, SkillManifest, UserLibraryPreferences } from "../../lib/skill-library-types";
import { useAuthStore } from "../../stores/auth-store";
import { useLibraryStore } from "../../stores/library-store";
import { installLibraryShell, type Handler, type LibraryShell } from "../../test/fake-library-shell";
import type { DetectedAgents, SkillInstallArgs } from "../../types/native-ipc";
import type { User } from "../../types/user";
import { InstallTargetPicker } from "./InstallTargetPicker";
import { InstallWizard } from "./InstallWizard";
import { LibrarySettings } from "./LibrarySettings";

const ada: User = { id: "u1", email: "ada@x", name: "Ada", role: "user", plan: "Pro", planCode: "pro" };

const entry: SkillManifest = {
  id: "e1",
  slug: "tools",
  name: "Tools",
  description: "Handy tools",
  trustTier: "VERIFIED",
  targets: ["own", "claude_code", "codex", "gemini"],
  category: "workflow",
  hasScripts: false,
  hasExecutableScripts: false,
  source: { origin: "github", repo: "acme/tools", url: "https://example.test/SKILL.md", commit: "c0" },
  lastSeenCommit: "c1",
  body: "---\nname: tools\n---\n",
  bodyLineCount: 3,
};

const WITH_CLAUDE: DetectedAgents = { own: true, claude_code: true, codex: true, gemini: false };
const PREFS = "GET /api/library/preferences";
const SAVE = "POST /api/library/preferences";
const INSTALL = "POST /api/library/install";

function stored(defaultInstallTargets: InstallTarget[], completed = true): UserLibraryPreferences {
  return {
    defaultInstallTargets,
    wizardCompletedAt: completed ? "2026-01-01T00:00:00Z" : null,
    autoUpdate: false,
    showCommunityDefault: false,
  };
}

let shell: LibraryShell;

function desktop(preferences: Handler) {
  shell = installLibraryShell(
    {
      [PREFS]: preferences,
      [SAVE]: (body) => ({ ...stored([]), ...(body as object) }),
      [INSTALL]: () => ({ userSkillId: "us1", downloadUrl: "https://example.test/dl", bodyHash: "ab".repeat(32) }),
      "GET /api/library/skills/e1": () => entry,
      "POST /api/library/install/us1/confirm": (body) => ({
        id: "us1",
        registryEntryId: "e1",
        installedTargets: (body as { actualTargets: InstallTarget[] }).actualTargets,
        installedAt: "2026-01-01T00:00:00Z",
        installedVersion: "1",
      }),
    },
    {
      install_skill: (args) => ({
        installed_targets: (args as { args: SkillInstallArgs }).args.targets,
        failed_targets: [],
      }),
    },
  );
}

/** The library tab's wiring of preferences, install flow, wizard and picker, with one card. */
function Tab({ detected }: { detected: DetectedAgents }) {
  const preferences = useLibraryPreferences();
  const { install } = useInstall();
  const request = useInstallRequest(preferences, install);
  return (
    <>
      <button type="button" onClick={() => request.requestInstall("e1")}>
        Card install
      </button>
      {request.wizardOpen && (
        <InstallWizard
          detected={detected}
          saving={preferences.saving}
          onSave={(targets, askPerSkill) => void request.saveWizard(targets, askPerSkill)}
          onCancel={request.cancelWizard}
        />
      )}
      {request.pickerEntry !== null && (
        <InstallTargetPicker
          skillName={request.pickerEntry.name}
          detected={detected}
          onCancel={request.cancelPicker}
          onConfirm={request.confirmPicker}
        />
      )}
    </>
  );
}

const installRequests = () => shell.requests().filter((r) => r.route === INSTALL);
const saves = () => shell.requests().filter((r) => r.route === SAVE);
const message = () => useLibraryStore.getState().error;

async function renderTab(detected: DetectedAgents = WITH_CLAUDE) {
  const view = render(<Tab detected={detected} />);
  await waitFor(() => expect(shell.requests().map((r) => r.route)).toContain(PREFS));
  await act(async () => {});
  return view;
}

async function pressInstall() {
  await userEvent.click(screen.getByRole("button", { name: "Card install" }));
}

beforeEach(() => {
  useAuthStore.getState().setSession({ accessToken: "t", user: ada });
  useLibraryStore.getState().setRegistryEntries([entry]);
});

afterEach(() => {
  useLibraryStore.setState(useLibraryStore.getInitialState(), true);
  useAuthStore.getState().reset();
});

describe("install request", () => {
  it("asks to wait while the preferences load", async () => {
    desktop(() => new Promise(() => {}));
    render(<Tab detected={WITH_CLAUDE} />);
    await pressInstall();
    expect(message()).toBe("Library preferences are still loading. Try install again in a moment.");
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
  });

  it("installs at once to the saved default targets, in their stored order", async () => {
    desktop(() => stored(["codex", "own"]));
    await renderTab();
    await pressInstall();
    await waitFor(() => expect(installRequests()).toHaveLength(1));
    expect(installRequests()[0]?.body).toEqual({ registryEntryId: "e1", targets: ["codex", "own"] });
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
  });

  it("opens the picker when the completed wizard left no default targets", async () => {
    desktop(() => stored([]));
    await renderTab();
    await pressInstall();
    expect(screen.getByRole("dialog", { name: "Install Tools" })).toBeInTheDocument();
    expect(installRequests()).toEqual([]);
  });

  it("closes the picker when its entry leaves the catalogue", async () => {
    desktop(() => stored([]));
    await renderTab();
    await pressInstall();
    act(() => useLibraryStore.getState().setRegistryEntries([]));
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    act(() => useLibraryStore.getState().setRegistryEntries([entry]));
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
  });

  it("starts with the initial values when the user has no preferences, and reports a failed load", async () => {
    desktop(() => null);
    const first = await renderTab();
    await pressInstall();
    expect(screen.getByRole("dialog", { name: "Where should Kestrovale install skills?" })).toBeInTheDocument();
    expect(message()).toBeNull();
    first.unmount();

    desktop(() => Promise.reject("HTTP 500: boom"));
    await renderTab();
    expect(message()).toBe("Couldn't load library preferences: HTTP 500: boom. Install flow will prompt from scratch.");
    await pressInstall();
    expect(screen.getByRole("dialog", { name: "Where should Kestrovale install skills?" })).toBeInTheDocument();
  });

  it("sets the community filter from the stored preferences", async () => {
    desktop(() => ({ ...stored(["own"]), showCommunityDefault: true }));
    await renderTab();
    expect(useLibraryStore.getState().filters.includeCommunity).toBe(true);
  });
});

describe("first-install wizard", () => {
  it("preselects the own agent and a detected Claude Code and installs the pending skill there", async () => {
    desktop(() => null);
    await renderTab();
    await pressInstall();
    const wizard = screen.getByRole("dialog", { name: "Where should Kestrovale install skills?" });
    expect(within(wizard).getByRole("checkbox", { name: /Kestrovale agent/ })).toBeChecked();
    expect(within(wizard).getByRole("checkbox", { name: /Claude Code/ })).toBeChecked();
    expect(within(wizard).getByRole("checkbox", { name: /Codex/ })).not.toBeChecked();

    await userEvent.click(within(wizard).getByRole("button", { name: "Save preference" }));

    await waitFor(() => expect(installRequests()).toHaveLength(1));
    expect(saves()[0]?.body).toEqual({ defaultInstallTargets: ["own", "claude_code"], wizardCompleted: true });
    expect(installRequests()[0]?.body).toEqual({ registryEntryId: "e1", targets: ["own", "claude_code"] });
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
  });

  it("follows a detection that answers after it opened, until the user changes the choice", async () => {
    const notYet: DetectedAgents = { own: true, claude_code: false, codex: false, gemini: false };
    const onSave = vi.fn();
    const wizard = (detected: DetectedAgents) => (
      <InstallWizard detected={detected} saving={false} onSave={onSave} onCancel={() => {}} />
    );
    const view = render(wizard(notYet));
    expect(screen.getByRole("checkbox", { name: /Claude Code/ })).not.toBeChecked();
    view.rerender(wizard(WITH_CLAUDE));
    expect(screen.getByRole("checkbox", { name: /Claude Code/ })).toBeChecked();
    await userEvent.click(screen.getByRole("button", { name: "Save preference" }));
    expect(onSave).toHaveBeenLastCalledWith(["own", "claude_code"], false);
    cleanup();

    const again = render(wizard(notYet));
    await userEvent.click(screen.getByRole("checkbox", { name: /Kestrovale agent/ }));
    again.rerender(wizard(WITH_CLAUDE));
    expect(screen.getByRole("checkbox", { name: /Claude Code/ })).not.toBeChecked();
    expect(screen.getByRole("checkbox", { name: /Kestrovale agent/ })).not.toBeChecked();
    await userEvent.click(screen.getByRole("checkbox", { name: /Codex/ }));
    await userEvent.click(screen.getByRole("button", { name: "Save preference" }));
    expect(onSave).toHaveBeenLastCalledWith(["codex"], false);
  });

  it("keeps the order of choosing", async () => {
    desktop(() => null);
    await renderTab({ own: true, claude_code: false, codex: true, gemini: true });
    await pressInstall();
    await userEvent.click(screen.getByRole("checkbox", { name: /Gemini CLI/ }));
    await userEvent.click(screen.getByRole("checkbox", { name: /Kestrovale agent/ }));
    await userEvent.click(screen.getByRole("checkbox", { name: /Codex/ }));
    await userEvent.click(screen.getByRole("checkbox", { name: /Kestrovale agent/ }));
    await userEvent.click(screen.getByRole("button", { name: "Save preference" }));
    await waitFor(() => expect(saves()).toHaveLength(1));
    expect(saves()[0]?.body).toEqual({ defaultInstallTargets: ["gemini", "codex", "own"], wizardCompleted: true });
  });

  it("saves asking per skill, installs nothing now and opens the picker at the next install", async () => {
    desktop(() => null);
    await renderTab();
    await pressInstall();
    await userEvent.click(screen.getByRole("checkbox", { name: "Ask per skill instead of using a default" }));
    for (const box of screen.getAllByRole("checkbox", { name: /skills\// })) expect(box).toBeDisabled();
    await userEvent.click(screen.getByRole("button", { name: "Save preference" }));

    await waitFor(() => expect(screen.queryByRole("dialog")).not.toBeInTheDocument());
    expect(saves()[0]?.body).toEqual({ defaultInstallTargets: [], wizardCompleted: true });
    expect(installRequests()).toEqual([]);

    await pressInstall();
    expect(screen.getByRole("dialog", { name: "Install Tools" })).toBeInTheDocument();
  });

  it("disables an agent that was not found, which the picker still offers unselected", async () => {
    render(<InstallWizard detected={WITH_CLAUDE} saving={false} onSave={() => {}} onCancel={() => {}} />);
    const gemini = screen.getByRole("checkbox", { name: /Gemini CLI/ });
    expect(gemini).toBeDisabled();
    expect(gemini.closest("label")).toHaveTextContent("⚠ not detected");
    expect(screen.getByRole("checkbox", { name: /Claude Code/ }).closest("label")).toHaveTextContent("✓ detected");
    expect(screen.getByRole("checkbox", { name: /Kestrovale agent/ })).toBeEnabled();
    await userEvent.click(screen.getByRole("checkbox", { name: /Kestrovale agent/ }));
    await userEvent.click(screen.getByRole("checkbox", { name: /Claude Code/ }));
    expect(screen.getByRole("button", { name: "Save preference" })).toBeDisabled();
    cleanup();

    render(<InstallTargetPicker skillName="Tools" detected={WITH_CLAUDE} onCancel={() => {}} onConfirm={() => {}} />);
    expect(screen.getByRole("checkbox", { name: /Gemini/ })).toBeEnabled();
    expect(screen.getByRole("checkbox", { name: /Gemini/ })).not.toBeChecked();
    expect(screen.getByRole("checkbox", { name: /Codex/ })).toBeChecked();
  });

  it("reports a failed save and stays open for the pending skill", async () => {
    desktop(() => null);
    shell.routes.set(SAVE, () => Promise.reject("HTTP 500: disk full"));
    await renderTab();
    await pressInstall();
    await userEvent.click(screen.getByRole("button", { name: "Save preference" }));
    await waitFor(() => expect(message()).toBe("Could not save install preferences: HTTP 500: disk full"));
    expect(screen.getByRole("dialog", { name: "Where should Kestrovale install skills?" })).toBeInTheDocument();
    expect(installRequests()).toEqual([]);
  });

  it("shows the save running and comes back after a cancel", async () => {
    desktop(() => null);
    await renderTab();
    await pressInstall();
    await userEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    expect(saves()).toEqual([]);
    await pressInstall();
    expect(screen.getByRole("dialog")).toBeInTheDocument();

    shell.routes.set(SAVE, () => new Promise(() => {}));
    await userEvent.click(screen.getByRole("button", { name: "Save preference" }));
    expect(screen.getByRole("button", { name: "Saving…" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Cancel" })).toBeDisabled();
  });
});

describe("target picker", () => {
  it("confirms in the fixed order and refuses an empty choice", async () => {
    const confirmed: InstallTarget[][] = [];
    render(
      <InstallTargetPicker
        skillName="Tools"
        detected={{ own: true, claude_code: false, codex: false, gemini: false }}
        onCancel={() => {}}
        onConfirm={(targets) => confirmed.push(targets)}
      />,
    );
    expect(screen.getByRole("heading", { name: "Install Tools" })).toBeInTheDocument();
    const install = screen.getByRole("button", { name: "Install" });
    await userEvent.click(screen.getByRole("checkbox", { name: /Kestrovale/ }));
    expect(install).toBeDisabled();
    for (const name of [/Gemini/, /Codex/, /Kestrovale/, /Claude Code/]) {
      await userEvent.click(screen.getByRole("checkbox", { name }));
    }
    await userEvent.click(install);
    expect(confirmed).toEqual([["own", "claude_code", "codex", "gemini"]]);
  });

  it("installs the picked targets from the tab and saves nothing", async () => {
    desktop(() => stored([]));
    await renderTab();
    await pressInstall();
    await userEvent.click(screen.getByRole("checkbox", { name: /Claude Code/ }));
    await userEvent.click(screen.getByRole("button", { name: "Install" }));
    await waitFor(() => expect(installRequests()).toHaveLength(1));
    expect(installRequests()[0]?.body).toEqual({ registryEntryId: "e1", targets: ["own", "codex"] });
    expect(saves()).toEqual([]);
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
  });
});

describe("LibrarySettings", () => {
  it("shows only the loading line until the preferences are there", () => {
    desktop(() => new Promise(() => {}));
    render(<LibrarySettings />);
    expect(screen.getByText("Loading preferences…")).toBeInTheDocument();
    expect(screen.queryByRole("checkbox")).not.toBeInTheDocument();
  });

  it("saves each change at once, and a cleared target list makes the next install ask", async () => {
    desktop(() => stored(["own", "codex"]));
    const settings = render(<LibrarySettings />);
    await screen.findByRole("heading", { name: "Library settings" });

    await userEvent.click(screen.getByRole("checkbox", { name: /Kestrovale agent/ }));
    await waitFor(() => expect(screen.getByRole("checkbox", { name: /Codex/ })).toBeEnabled());
    await userEvent.click(screen.getByRole("checkbox", { name: /Gemini/ }));
    await waitFor(() => expect(screen.getByRole("checkbox", { name: /Codex/ })).toBeEnabled());
    await userEvent.click(screen.getByRole("checkbox", { name: /Codex/ }));
    await waitFor(() => expect(saves()).toHaveLength(3));
    await userEvent.click(screen.getByRole("checkbox", { name: /Gemini/ }));
    await waitFor(() => expect(saves()).toHaveLength(4));
    expect(saves().map((s) => s.body)).toEqual([
      { defaultInstallTargets: ["codex"] },
      { defaultInstallTargets: ["codex", "gemini"] },
      { defaultInstallTargets: ["gemini"] },
      { defaultInstallTargets: [] },
    ]);
    settings.unmount();

    shell.routes.set(PREFS, () => stored([]));
    await renderTab();
    await pressInstall();
    expect(screen.getByRole("dialog", { name: "Install Tools" })).toBeInTheDocument();
  });

  it("turns the community tier on for the library filters and disables every control while saving", async () => {
    desktop(() => stored(["own"]));
    let finish: () => void = () => {};
    shell.routes.set(SAVE, (body) => new Promise((resolve) => (finish = () => resolve(body))));
    render(<LibrarySettings />);
    await userEvent.click(await screen.findByRole("checkbox", { name: "Show community-tier skills by default" }));

    expect(saves()[0]?.body).toEqual({ showCommunityDefault: true });
    expect(screen.getByRole("status")).toHaveTextContent("Saving…");
    for (const box of screen.getAllByRole("checkbox")) expect(box).toBeDisabled();

    await act(async () => finish());
    await waitFor(() => expect(screen.queryByText("Saving…")).not.toBeInTheDocument());
    expect(screen.getByRole("checkbox", { name: "Show community-tier skills by default" })).toBeChecked();
    expect(useLibraryStore.getState().filters.includeCommunity).toBe(true);
  });

  it("keeps the previous value when a save fails", async () => {
    desktop(() => stored(["own"]));
    shell.routes.set(SAVE, () => Promise.reject("HTTP 500: nope"));
    render(<LibrarySettings />);
    await userEvent.click(await screen.findByRole("checkbox", { name: "Update installed skills automatically" }));
    await waitFor(() => expect(screen.getByRole("checkbox", { name: /Update installed/ })).toBeEnabled());
    expect(screen.getByRole("checkbox", { name: /Update installed/ })).not.toBeChecked();
    expect(message()).toBeNull();
  });
});
