import { render, screen, waitFor } from "@testing-library/react";
import { StrictMode } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";

import App from "./App";
import { useAuthStore } from "./stores/auth-store";
import { useSessionStore } from "./stores/session-store";
import { installFakeBridge } from "./test/fake-bridge";
import { createFakePrefs } from "./test/fake-prefs";

// The signed-in screens' module arrives only once a test lets it.
const signedInView = vi.hoisted(() => {
  let release = () => {};
  const loaded = new Promise<void>((resolve) => (release = resolve));
  return { loaded, release };
});
vi.mock("./components/app/SignedInView", async (importOriginal) => {
  await signedInView.loaded;
  return importOriginal();
});

// The first render loads the whole page's modules, which is slow on a loaded machine.
vi.setConfig({ testTimeout: 60_000 });

describe("App", () => {
  const initialSession = useSessionStore.getState();
  const initialAuth = useAuthStore.getState();
  afterEach(() => {
    useSessionStore.setState(initialSession, true);
    useAuthStore.setState(initialAuth, true);
    vi.unstubAllGlobals();
  });

  // Strict mode mounts, unmounts and mounts again at once: the boot must still run only once,
  // and the focus tracking of the first mount must end although it resolves after its unmount.
  it("boots once and leaves no focus subscription behind when it unmounts", async () => {
    let nextEventId = 0;
    const bridge = installFakeBridge((cmd) => {
      if (cmd === "plugin:window|is_focused") return true;
      return cmd === "plugin:event|listen" ? ++nextEventId : null;
    });
    const hydrate = vi.fn(async () => useSessionStore.setState({ hydrated: true }));
    useSessionStore.setState({ hydrate });

    const { unmount } = render(
      <StrictMode>
        <App />
      </StrictMode>,
    );
    expect(await screen.findByRole("heading", { name: "Sign in" })).toBeInTheDocument();
    await waitFor(() => expect(nextEventId).toBe(4));
    unmount();

    await waitFor(() => expect(bridge.callbacks.size).toBe(0));
    expect(bridge.calls.filter((c) => c.cmd === "plugin:event|unlisten")).toHaveLength(4);
    expect(hydrate).toHaveBeenCalledTimes(1);
  });

  it("draws the frame with the workspace settings loading while the signed-in screens' module loads", async () => {
    const user = { id: "u1", email: "ada@example.com", name: "Ada", role: "user", plan: "free", planCode: "free" };
    const prefs = createFakePrefs();
    let nextEventId = 0;
    installFakeBridge((cmd, args) => {
      if (cmd.startsWith("plugin:store|")) return prefs.answer(cmd, args);
      if (cmd === "plugin:event|listen") return ++nextEventId;
      if (cmd === "auth_refresh") return { accessToken: "access-1" };
      if (cmd === "auth_me") return user;
      return null;
    });
    // The frame checks for updates once it is up; no test reaches the release server.
    vi.stubGlobal(
      "fetch",
      vi.fn<typeof fetch>(async () => new Response("", { status: 404 })),
    );
    useAuthStore.setState({ status: "signed_in", accessToken: "access-1", user });
    useSessionStore.setState({ hydrate: vi.fn(async () => useSessionStore.setState({ hydrated: true })) });

    render(<App />);
    expect(await screen.findByText("Loading workspace settings...")).toBeInTheDocument();
    expect(screen.getByRole("complementary", { name: "Sidebar" })).toBeInTheDocument();
    expect(screen.getByRole("main")).toContainElement(screen.getByText("Loading workspace settings..."));

    signedInView.release();
    // Importing the signed-in screens' modules is slow on a loaded machine.
    expect(
      await screen.findByRole("button", { name: "Kestrovale on your phone" }, { timeout: 45_000 }),
    ).toBeInTheDocument();
    await waitFor(() => expect(screen.queryByText("Loading workspace settings...")).not.toBeInTheDocument());
  });
});
