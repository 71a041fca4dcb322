import { afterEach, describe, expect, it, vi } from "vitest";

import { activateLocale, i18n, loadedLocales, LOCALE_LOADERS } from "./i18n";
import { dispatchWsEvent } from "./ws-dispatch";

afterEach(async () => {
  vi.restoreAllMocks();
  await activateLocale("en");
  loadedLocales.delete("de");
});

const broadcast = (payload: Record<string, unknown>) =>
  dispatchWsEvent({ kind: "message", data: { type: "user.preferences.update", payload } });

describe('"user.preferences.update"', () => {
  it("activates the account's language, English for one the desktop does not offer", async () => {
    vi.spyOn(LOCALE_LOADERS, "de").mockResolvedValue({});
    broadcast({ language: "de" });
    await vi.waitFor(() => expect(i18n.locale).toBe("de"));
    broadcast({ language: "xx" });
    await vi.waitFor(() => expect(i18n.locale).toBe("en"));
  });

  it("changes nothing without a language", async () => {
    vi.spyOn(LOCALE_LOADERS, "de").mockResolvedValue({});
    await activateLocale("de");
    const activate = vi.spyOn(i18n, "activate");
    broadcast({ language: "" });
    broadcast({ aiProvider: "openai" });
    await Promise.resolve();
    expect(activate).not.toHaveBeenCalled();
    expect(i18n.locale).toBe("de");
  });
});
