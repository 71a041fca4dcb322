// An in-memory stand-in for the shell's store plug-in, answering the "plugin:store|…" commands
// the way the native plug-in does. `saved` is what the last save wrote.
import { forgetPrefsFileForTests } from "../lib/prefs-file";

export interface FakePrefs {
  data: Map<string, unknown>;
  saved: Record<string, unknown> | null;
  saves: number;
  answer(cmd: string, args: Record<string, unknown>): unknown;
}

export function createFakePrefs(initial: Record<string, unknown> = {}): FakePrefs {
  forgetPrefsFileForTests();
  const data = new Map(Object.entries(initial));
  const fake: FakePrefs = {
    data,
    saved: null,
    saves: 0,
    answer(cmd, args) {
      const key = String(args.key);
      switch (cmd) {
        case "plugin:store|load":
          return 1;
        case "plugin:store|get":
          return data.has(key) ? [data.get(key), true] : [null, false];
        case "plugin:store|set":
          data.set(key, args.value);
          return null;
        case "plugin:store|delete":
          return data.delete(key);
        case "plugin:store|save":
          fake.saves += 1;
          fake.saved = Object.fromEntries(data);
          return null;
        default:
          return undefined;
      }
    },
  };
  return fake;
}
