import { act, fireEvent, render, renderHook, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { useZaduviruvPreferencesHydration } from "../../hooks/use-zaduviruv-preferences-hydration";
import { GATEWAY_HTTP } from "../../lib/config";
import { useAuthStore } from "../../stores/auth-store";
import { useZaduviruvStore } from "../../stores/zaduviruv-store";
import type { User } from "../../types/user";
import { ZaduviruvSettingsPanel } from "./ZaduviruvSettingsPanel";

let fetchMock: ReturnType<typeof vi.fn>;
const puts = () =>
  fetchMock.mock.calls
    .filter(([, init]) => (init as RequestInit | undefined)?.method === "PUT")
    .map(([url, init]) => [url, JSON.parse((init as RequestInit).body as string)]);

beforeEach(() => {
  fetchMock = vi.fn(async () => new Response("{}", { status: 200 }));
  vi.stubGlobal("fetch", fetchMock);
  useAuthStore.getState().setSession({ accessToken: "tok", user: { id: "u1" } as User });
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  useAuthStore.getState().reset();
  useZaduviruvStore.setState(useZaduviruvStore.getInitialState(), true);
});

const field = (label: string) => screen.getByLabelText(label, { exact: false });

describe("ZaduviruvSettingsPanel", () => {
  it("writes exactly the one changed key, and ignores entries that are not amounts", async () => {
    useZaduviruvStore.getState().setPreferences({ sessionCapCents: 500 });
    render(<ZaduviruvSettingsPanel />);
    expect(field("Session cap")).toHaveValue(5);
    fireEvent.change(field("Session cap"), { target: { value: "" } });
    fireEvent.change(field("Daily cap"), { target: { value: "-1" } });
    fireEvent.change(field("Cost alert threshold"), { target: { value: "0.756" } });
    fireEvent.click(screen.getByRole("radio", { name: "Rules + AI" }));
    fireEvent.click(screen.getByRole("checkbox", { name: /Enable Cost Zaduviruv/ }));
    fireEvent.click(screen.getByRole("radio", { name: "Block over cap" }));
    await waitFor(() => expect(puts()).toHaveLength(5));
    const url = `${GATEWAY_HTTP}/api/user/preferences`;
    expect(puts()).toEqual([
      [url, { zaduviruvSessionCapCents: null }],
      [url, { zaduviruvCostThresholdCents: 76 }],
      [url, { guardianMode: "rules+ai" }],
      [url, { zaduviruvEnabled: true }],
      [url, { zaduviruvHardCapBehavior: "block" }],
    ]);
    const init = fetchMock.mock.calls[0]?.[1] as RequestInit;
    expect(init.headers).toEqual({ Authorization: "Bearer tok", "Content-Type": "application/json" });
    expect(useZaduviruvStore.getState()).toMatchObject({
      sessionCapCents: null,
      dailyCapCents: null,
      costThresholdCents: 76,
      guardianMode: "rules+ai",
      enabled: true,
      hardCapBehavior: "block",
    });
  });

  it("keeps a value the gateway refused, reports it, and clears the report on the next change", async () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    fetchMock.mockResolvedValueOnce(new Response("", { status: 500 }));
    render(<ZaduviruvSettingsPanel />);
    fireEvent.click(screen.getByRole("radio", { name: "Pro" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Could not save preference. Will retry on next change.");
    expect(log).toHaveBeenCalledWith("zaduviruv pref persist failed", expect.any(Error));
    expect(String(log.mock.calls[0]?.[1])).toContain("Failed to persist conductor preferences: HTTP 500");
    expect(useZaduviruvStore.getState().mode).toBe("pro");
    fireEvent.click(screen.getByRole("checkbox", { name: /Auto-deny/ }));
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("saves an amount one write at a time, the last write carrying what the field shows", async () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    const answers: ((response: Response) => void)[] = [];
    fetchMock.mockImplementation(() => new Promise<Response>((resolve) => answers.push(resolve)));
    const answer = async (status: number) => {
      await act(async () => answers.shift()?.(new Response("{}", { status })));
    };
    render(<ZaduviruvSettingsPanel />);
    const threshold = field("Cost alert threshold");
    for (const typed of ["2", "25", "25.5", "25"]) fireEvent.change(threshold, { target: { value: typed } });
    await waitFor(() => expect(puts()).toHaveLength(1));
    await answer(200);
    await waitFor(() => expect(puts()).toHaveLength(2));
    expect(puts().map(([, body]) => body)).toEqual([
      { zaduviruvCostThresholdCents: 200 },
      { zaduviruvCostThresholdCents: 2500 },
    ]);
    await answer(200);
    expect(threshold).toHaveValue(25);

    // A refused write drops the value waiting behind it and shows what the gateway holds.
    fireEvent.change(threshold, { target: { value: "3" } });
    fireEvent.change(threshold, { target: { value: "30" } });
    await waitFor(() => expect(puts()).toHaveLength(3));
    await answer(500);
    expect(await screen.findByRole("alert")).toHaveTextContent("Could not save preference. Will retry on next change.");
    expect(log).toHaveBeenCalledWith("zaduviruv pref persist failed", expect.any(Error));
    expect(threshold).toHaveValue(25);
    expect(useZaduviruvStore.getState().costThresholdCents).toBe(2500);
    expect(puts()).toHaveLength(3);
  });

  it("keeps a change local while signed out", async () => {
    useAuthStore.getState().reset();
    render(<ZaduviruvSettingsPanel />);
    fireEvent.click(screen.getByRole("checkbox", { name: /Background estimation/ }));
    await act(async () => {});
    expect(fetchMock).not.toHaveBeenCalled();
    expect(useZaduviruvStore.getState().backgroundEstimation).toBe(false);
  });
});

describe("useZaduviruvPreferencesHydration", () => {
  const record = { zaduviruvMode: "turbo", zaduviruvCostThresholdCents: 12.9, zaduviruvDailyCapCents: -5 };

  it.each([
    ["an envelope", { success: true, data: record }],
    ["a bare record", record],
  ])("takes only the valid fields of %s", async (_name, body) => {
    useZaduviruvStore.getState().setPreferences({ dailyCapCents: 300 });
    fetchMock.mockResolvedValueOnce(new Response(JSON.stringify(body), { status: 200 }));
    renderHook(() => useZaduviruvPreferencesHydration());
    await waitFor(() => expect(useZaduviruvStore.getState().costThresholdCents).toBe(12));
    expect(useZaduviruvStore.getState()).toMatchObject({ mode: "pilot", dailyCapCents: 300 });
    expect(fetchMock).toHaveBeenCalledTimes(1);
    expect(fetchMock.mock.calls[0]?.[0]).toBe(`${GATEWAY_HTTP}/api/user/preferences`);
  });

  it("reads all fields once per mount, and leaves the store on a refusal", async () => {
    fetchMock.mockResolvedValueOnce(
      new Response(
        JSON.stringify({
          zaduviruvEnabled: true,
          zaduviruvMode: "off",
          zaduviruvCostThresholdCents: -3,
          zaduviruvSessionCapCents: null,
          zaduviruvDailyCapCents: 99.7,
          zaduviruvHardCapBehavior: "block",
          guardianMode: "rules-only",
          guardianBlockHighRisk: "yes",
        }),
      ),
    );
    useZaduviruvStore.getState().setPreferences({ sessionCapCents: 7 });
    const { rerender } = renderHook(() => useZaduviruvPreferencesHydration());
    await waitFor(() => expect(useZaduviruvStore.getState().enabled).toBe(true));
    rerender();
    expect(useZaduviruvStore.getState()).toMatchObject({
      mode: "off",
      costThresholdCents: 0,
      sessionCapCents: null,
      dailyCapCents: 99,
      hardCapBehavior: "block",
      guardianMode: "rules-only",
      guardianBlockHighRisk: false,
    });
    expect(fetchMock).toHaveBeenCalledTimes(1);

    useZaduviruvStore.setState(useZaduviruvStore.getInitialState(), true);
    fetchMock.mockResolvedValueOnce(new Response(JSON.stringify({ zaduviruvEnabled: true }), { status: 403 }));
    renderHook(() => useZaduviruvPreferencesHydration());
    await waitFor(() => expect(fetchMock).toHaveBeenCalledTimes(2));
    await act(async () => {});
    expect(useZaduviruvStore.getState().enabled).toBe(false);
  });
});
