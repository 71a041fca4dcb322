import { render, screen, waitFor } from "@testing-library/react";
import { StrictMode } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";

import App from "./App";
import { useSessionStore } from "./stores/session-store";
import { installFakeBridge } from "./test/fake-bridge";

// The first render loads the whole page's modules, which is slow on a loaded machine.
vi.setConfig({ testTimeout: 60_000 });

describe("App", () => {
  const initialSession = useSessionStore.getState();
  afterEach(() => {
    useSessionStore.setState(initialSession, true);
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
});
