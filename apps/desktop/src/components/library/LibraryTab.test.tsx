import { act, cleanup, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { CapabilityRecommendation, SkillManifest, UserSkill } from "../../lib/skill-library-types";
import { useAuthStore } from "../../stores/auth-store";
import { useLibraryStore } from "../../stores/library-store";
import { useReconcileStore } from "../../stores/reconcile-store";
import { removeFakeBridge } from "../../test/fake-bridge";
import { installLibraryShell, type Handler, type LibraryShell } from "../../test/fake-library-shell";
import type { User } from "../../types/user";
import { LibraryTab } from "./LibraryTab";

const ada: User = { id: "u1", email: "ada@x", name: "Ada", role: "user", plan: "Pro", planCode: "pro" };

function entry(id: string, over: Partial<SkillManifest> = {}): SkillManifest {
  return {
    id,
    slug: id,
    name: `Skill ${id}`,
    description: `About ${id}`,
    trustTier: "FEATURED",
    targets: ["own", "codex"],
    category: "workflow",
    hasScripts: false,
    hasExecutableScripts: false,
    source: { origin: "github", repo: "acme/skills", url: "https://example.test/s", commit: "0123456789abcdef" },
    lastSeenCommit: "c1",
    body: "---\nname: x\n---\n",
    bodyLineCount: 12,
    ...over,
  };
}

const mySkill: UserSkill = {
  id: "us5",
  registryEntryId: null,
  localName: "My Skill",
  installedTargets: ["own"],
  installedAt: "2026-01-01T00:00:00Z",
  installedVersion: "1",
};

let shell: LibraryShell;
let catalogue: SkillManifest[];
let installed: UserSkill[];
let recommendations: CapabilityRecommendation[];

/** A desktop shell answering the tab's fetches; the catalogue answers any list query. */
function desktop(extra: Record<string, Handler> = {}) {
  shell = installLibraryShell(
    {
      "GET /api/library/installed": () => installed,
      "POST /api/library/recommendations": () => recommendations,
      "GET /api/library/preferences": () => ({
        defaultInstallTargets: ["own"],
        wizardCompletedAt: "2026-01-01T00:00:00Z",
        autoUpdate: false,
        showCommunityDefault: false,
      }),
      ...extra,
    },
    {
      detect_agents: () => ({ own: true, claude_code: false, codex: true, gemini: false }),
      read_local_manifest: () => ({ skills: [] }),
      uninstall_skill: () => null,
    },
  );
  const exact = shell.routes.get.bind(shell.routes);
  shell.routes.get = (route: string) =>
    exact(route) ?? (route.startsWith("GET /api/library/skills") ? () => catalogue : undefined);
}

beforeEach(() => {
  catalogue = [];
  installed = [];
  recommendations = [];
  useAuthStore.getState().setSession({ accessToken: "t", user: ada });
});

afterEach(() => {
  cleanup();
  removeFakeBridge();
  vi.restoreAllMocks();
  useLibraryStore.setState(useLibraryStore.getInitialState(), true);
  useReconcileStore.setState(useReconcileStore.getInitialState(), true);
  useAuthStore.getState().reset();
});

async function renderTab() {
  render(<LibraryTab />);
  await waitFor(() => expect(shell.requests().some((r) => r.route === "GET /api/library/installed")).toBe(true));
  await waitFor(() => expect(useLibraryStore.getState().isLoading).toBe(false));
}

describe("LibraryTab sections and states", () => {
  it("shows six loading cards during the first fetch even with local skills", async () => {
    desktop();
    shell.routes.set("GET /api/library/installed", () => new Promise(() => undefined));
    useLibraryStore.getState().setLocalSkills([mySkill]);
    render(<LibraryTab />);
    const skeleton = await screen.findByLabelText("Loading skills");
    expect(skeleton).toHaveAttribute("aria-busy", "true");
    expect(skeleton.children).toHaveLength(6);
    expect(screen.queryByText("My Skill")).toBeNull();
  });

  it("lists an installed community entry under Installed and switches to Browse all with community on", async () => {
    catalogue = [entry("a"), entry("c", { trustTier: "COMMUNITY" }), entry("d", { trustTier: "COMMUNITY" })];
    installed = [{ ...mySkill, id: "us1", registryEntryId: "d", localName: undefined }, mySkill];
    desktop();
    await renderTab();

    const installedSection = screen.getByRole("region", { name: "Installed" });
    expect(within(installedSection).getByText("Skill d")).toBeInTheDocument();
    expect(within(installedSection).getByRole("button", { name: "✓ Installed" })).toBeDisabled();
    expect(within(screen.getByRole("region", { name: "Your skills" })).getByText("My Skill")).toBeInTheDocument();
    expect(within(screen.getByRole("region", { name: "Suggested" })).queryByText("Skill c")).toBeNull();

    act(() => useLibraryStore.getState().setIncludeCommunity(true));
    await waitFor(() =>
      expect(within(screen.getByRole("region", { name: "Browse all" })).getByText("Skill c")).toBeInTheDocument(),
    );
  });

  it("offers to clear a search without match, and to create a skill on an empty catalogue", async () => {
    desktop();
    await renderTab();
    await userEvent.click(screen.getByRole("button", { name: "+ Create your first skill" }));
    expect(screen.getByRole("dialog", { name: "Create skill" })).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Cancel" }));

    catalogue = [entry("a")];
    act(() => {
      useLibraryStore.getState().requestRegistryRefresh();
    });
    await screen.findByText("Skill a");
    act(() => {
      const store = useLibraryStore.getState();
      store.setSearchQuery("nothing-like-it");
      store.setTrustTierFilter("VERIFIED");
      store.setCategoryFilter("ops");
      store.toggleTargetFilter("codex");
    });
    expect(screen.getByRole("button", { name: "Filters · 3" })).toBeInTheDocument();
    expect(await screen.findByText("No matching skills")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Clear search & filters" }));
    expect(useLibraryStore.getState()).toMatchObject({
      searchQuery: "",
      filters: { targets: [], includeCommunity: false },
    });
    expect(useLibraryStore.getState().filters.trustTier).toBeUndefined();
    expect(useLibraryStore.getState().filters.category).toBeUndefined();
  });

  it("opens the editor on a palette request", async () => {
    desktop();
    useLibraryStore.getState().requestEditor();
    await renderTab();
    expect(screen.getByRole("dialog", { name: "Create skill" })).toBeInTheDocument();
    expect(useLibraryStore.getState().editorRequested).toBe(false);
  });
});

describe("LibraryTab banners, cards and drawer", () => {
  it("folds a long message at its colon and dismisses it", async () => {
    desktop();
    await renderTab();
    const long = `Install failed: ${"x".repeat(134)}`;
    act(() => useLibraryStore.getState().setError(long));
    const banner = screen.getByRole("alert");
    expect(within(banner).getByText("Install failed")).toBeInTheDocument();
    expect(within(banner).getByText("Show details")).toBeInTheDocument();
    await userEvent.click(within(banner).getByRole("button", { name: "Dismiss error" }));
    expect(useLibraryStore.getState().error).toBeNull();

    const short = `Install failed: ${"y".repeat(84)}`;
    act(() => useLibraryStore.getState().setError(short));
    expect(screen.getByText(short)).toBeInTheDocument();
  });

  it("installs from a card without opening the drawer, and shows the scripts badge", async () => {
    catalogue = [entry("a", { hasScripts: true, hasExecutableScripts: true }), entry("b", { hasScripts: true })];
    desktop({
      "POST /api/library/install": () => new Promise(() => undefined),
    });
    await renderTab();
    expect(screen.getByText("exec scripts")).toHaveAttribute(
      "title",
      "This skill includes executable scripts. Review them before install.",
    );
    expect(screen.getByText("scripts")).toHaveAttribute("title", "This skill bundles non-executable script files.");

    const card = screen.getByRole("button", { name: "Open Skill a details" });
    await userEvent.click(within(card).getByRole("button", { name: "Install" }));
    await waitFor(() => expect(shell.requests().some((r) => r.route === "POST /api/library/install")).toBe(true));
    expect(useLibraryStore.getState().detailDrawerEntryId).toBeNull();

    await userEvent.click(card);
    expect(useLibraryStore.getState().detailDrawerEntryId).toBe("a");
  });

  it("shows the drawer as a dialog that starts on its close button and closes on Escape", async () => {
    catalogue = [entry("a", { source: { ...entry("a").source, origin: "skillsmp" } }), entry("g")];
    desktop();
    await renderTab();
    act(() => useLibraryStore.getState().openDetail("a"));
    const drawer = screen.getByRole("dialog", { name: "Skill a details" });
    expect(screen.getByRole("button", { name: "Close details" })).toHaveFocus();
    expect(within(drawer).getByText("0123456789ab")).toBeInTheDocument();
    expect(within(drawer).getByText("Body (12 lines)")).toBeInTheDocument();
    expect(within(drawer).getByRole("link", { name: "Open source" })).toHaveAttribute("target", "_blank");
    await userEvent.keyboard("{Escape}");
    expect(screen.queryByRole("dialog")).toBeNull();

    act(() => useLibraryStore.getState().openDetail("g"));
    expect(screen.getByRole("link", { name: "Open GitHub source" })).toBeInTheDocument();
    // A click on its plain text keeps the focus in the dialog, so Escape still closes it.
    await userEvent.click(screen.getByText("0123456789ab"));
    expect(screen.getByRole("dialog", { name: "Skill g details" })).toHaveFocus();
    await userEvent.keyboard("{Escape}");
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("disables an unavailable recommendation", async () => {
    catalogue = [entry("a")];
    recommendations = [
      {
        skill: { id: "a", name: "Rec A", description: "", guidance: { summary: "" } },
        reasons: ["r"],
        suggestedAction: "unavailable",
        blockedReasons: ["blocked"],
      },
    ];
    desktop();
    await renderTab();
    const strip = await screen.findByRole("region", { name: "Suggested next" });
    expect(within(strip).getByRole("button", { name: /Rec A/ })).toBeDisabled();
    expect(within(strip).getByText("blocked")).toBeInTheDocument();
  });
});

describe("LibraryTab local skills", () => {
  it("removes a local skill under its derived slug after the question", async () => {
    installed = [mySkill];
    desktop({ "DELETE /api/library/install/us5": () => ({ userSkillId: "us5", removed: true }) });
    const confirm = vi.spyOn(window, "confirm").mockReturnValue(true);
    await renderTab();
    await userEvent.click(screen.getByRole("button", { name: "Remove" }));
    expect(confirm).toHaveBeenCalledWith(
      'Remove "My Skill"? The skill files will be deleted from every installed target. This can\'t be undone.',
    );
    await waitFor(() => expect(shell.callsOf("uninstall_skill")).toEqual([{ slug: "my-skill", targets: ["own"] }]));
  });

  it("shows the editor's checks only after the first Save, and offers no gemini target", async () => {
    desktop();
    await renderTab();
    await userEvent.click(screen.getByRole("button", { name: "+ New skill" }));
    const editor = screen.getByRole("dialog", { name: "Create skill" });
    expect(within(editor).queryByText("Name is required.")).toBeNull();
    expect(within(editor).queryByLabelText("gemini")).toBeNull();
    await userEvent.click(within(editor).getByRole("button", { name: "Save" }));
    expect(within(editor).getByText("Name is required.")).toBeInTheDocument();
    expect(within(editor).getByText("Description is required.")).toBeInTheDocument();
    expect(within(editor).getByRole("button", { name: "Save" })).toBeDisabled();
  });

  it("saves a new skill, closes the editor on success and keeps it open with the failure", async () => {
    let fail = true;
    desktop({
      "POST /api/library/local": () => {
        if (fail) throw "HTTP 500: store down";
        return { ...mySkill, id: "us8", localName: "Fresh" };
      },
    });
    shell.commands.set("install_skill", () => ({ installed_targets: ["own"], failed_targets: [] }));
    await renderTab();
    await userEvent.click(screen.getByRole("button", { name: "+ New skill" }));
    const editor = screen.getByRole("dialog", { name: "Create skill" });
    await userEvent.type(within(editor).getByPlaceholderText("e.g. tdd-red-green-refactor"), "Fresh");
    await userEvent.type(within(editor).getByPlaceholderText("Short description shown on cards."), "New one");
    await userEvent.click(within(editor).getByRole("button", { name: "Save" }));
    expect(await within(editor).findByText(/store down/)).toBeInTheDocument();

    fail = false;
    await userEvent.click(within(editor).getByRole("button", { name: "Save" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(screen.getByText("Saved Fresh ✓")).toBeInTheDocument();
    expect(within(screen.getByRole("region", { name: "Your skills" })).getByText("Fresh")).toBeInTheDocument();
    expect((shell.callsOf("install_skill")[0]?.args as { slug: string }).slug).toBe("fresh");
  });
});
