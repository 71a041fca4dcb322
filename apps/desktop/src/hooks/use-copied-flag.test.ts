import { act, renderHook } from "@testing-library/react";
import { afterEach, expect, it, vi } from "vitest";

import { useCopiedFlag } from "./use-copied-flag";

afterEach(() => vi.useRealTimers());

it("says Copied for 1,400 ms after a copy, and ignores empty text and clipboard failures", async () => {
  vi.useFakeTimers();
  const writeText = vi.fn<(text: string) => Promise<void>>().mockResolvedValue();
  Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
  const { result } = renderHook(() => useCopiedFlag());
  act(() => result.current.copy(""));
  expect(writeText).not.toHaveBeenCalled();

  await act(async () => result.current.copy("code"));
  expect(result.current.copied).toBe(true);
  await act(() => vi.advanceTimersByTimeAsync(1399));
  expect(result.current.copied).toBe(true);
  await act(() => vi.advanceTimersByTimeAsync(1));
  expect(result.current.copied).toBe(false);

  writeText.mockRejectedValueOnce(new Error("denied"));
  await act(async () => result.current.copy("code"));
  expect(result.current.copied).toBe(false);
});
