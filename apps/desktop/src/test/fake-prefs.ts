// "prefs.json" of the stand-in store plug-in, freshly loaded: `data` is the file's content,
// `saves` counts saves and `saved` is the content once saved at least once.
import { forgetLoadedStoresForTesting } from "../lib/app/plugin-store";
import { createFakeStore } from "./fake-store";

export interface FakePrefs {
  data: Map<string, unknown>;
  readonly saved: Record<string, unknown> | null;
  readonly saves: number;
  answer(cmd: string, args: Record<string, unknown>): unknown;
}

export function createFakePrefs(initial: Record<string, unknown> = {}): FakePrefs {
  forgetLoadedStoresForTesting();
  const store = createFakeStore({ "prefs.json": initial });
  const data = store.files.get("prefs.json") as Map<string, unknown>;
  return {
    data,
    get saves() {
      return store.saves;
    },
    get saved() {
      return store.saves > 0 ? Object.fromEntries(data) : null;
    },
    answer: (cmd, args) => store.answer(cmd, args)?.value,
  };
}
