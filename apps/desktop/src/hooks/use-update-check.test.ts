import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { useUpdateStore } from "../stores/update-store";
import { installFakeUpdates, manifestOf } from "../test/fake-updates";
import { UPDATE_CHECK_INTERVAL_MS, useUpdateCheck } from "./use-update-check";

const answer = (body: unknown, status = 200) => new Response(JSON.stringify(body), { status });

describe("useUpdateCheck", () => {
  const initial = useUpdateStore.getState();
  const fetchMock = vi.fn<typeof fetch>();
  beforeEach(() => {
    vi.useFakeTimers({ now: new Date("2025-01-31T14:03:07Z") });
    vi.stubGlobal("fetch", fetchMock);
    installFakeUpdates();
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
    fetchMock.mockReset();
    useUpdateStore.setState(initial, true);
  });

  it("checks at mount and every 4 hours, keeping the last manifest when a check fails", async () => {
    fetchMock.mockResolvedValueOnce(answer(manifestOf("0.2.0"))).mockResolvedValueOnce(answer({}, 404));
    const { unmount } = renderHook(() => useUpdateCheck());
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(fetchMock).toHaveBeenCalledTimes(1);
    expect(String(fetchMock.mock.calls[0]?.[0])).toMatch(/\/desktop\/latest\.json\?t=482870$/);
    expect(useUpdateStore.getState()).toMatchObject({
      currentVersion: "0.1.20",
      lastCheckedAt: "2025-01-31T14:03:07.000Z",
    });
    expect(useUpdateStore.getState().manifest?.version).toBe("0.2.0");

    await act(() => vi.advanceTimersByTimeAsync(UPDATE_CHECK_INTERVAL_MS - 1));
    expect(fetchMock).toHaveBeenCalledTimes(1);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(fetchMock).toHaveBeenCalledTimes(2);
    expect(String(fetchMock.mock.calls[1]?.[0])).toMatch(/\?t=482874$/);
    expect(useUpdateStore.getState()).toMatchObject({ lastCheckedAt: "2025-01-31T14:03:07.000Z" });
    expect(useUpdateStore.getState().manifest?.version).toBe("0.2.0");

    unmount();
    await act(() => vi.advanceTimersByTimeAsync(UPDATE_CHECK_INTERVAL_MS * 2));
    expect(fetchMock).toHaveBeenCalledTimes(2);
  });

  it("drops the result of a check that lands after unmount", async () => {
    let land: (response: Response) => void = () => {};
    fetchMock.mockReturnValueOnce(new Promise((resolve) => (land = resolve)));
    const { unmount } = renderHook(() => useUpdateCheck());
    unmount();
    land(answer(manifestOf("0.2.0")));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(useUpdateStore.getState()).toMatchObject({ manifest: null, lastCheckedAt: null });
  });
});
