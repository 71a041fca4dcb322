// An in-memory stand-in for the shell's store plug-in: answers the "plugin:store|…" commands the
// page uses, one file per path, and counts saves.
export interface FakeStore {
  files: Map<string, Map<string, unknown>>;
  saves: number;
  /** The store's answer for a store command; undefined for any other command. */
  answer(cmd: string, args: Record<string, unknown>): { value: unknown } | undefined;
}

export function createFakeStore(initial: Record<string, Record<string, unknown>> = {}): FakeStore {
  const files = new Map<string, Map<string, unknown>>();
  for (const [path, entries] of Object.entries(initial)) files.set(path, new Map(Object.entries(entries)));
  const byRid = new Map<number, Map<string, unknown>>();
  const fake: FakeStore = {
    files,
    saves: 0,
    answer(cmd, args) {
      if (!cmd.startsWith("plugin:store|")) return undefined;
      const command = cmd.slice("plugin:store|".length);
      if (command === "load") {
        const path = String(args.path);
        if (!files.has(path)) files.set(path, new Map());
        const rid = byRid.size + 1;
        byRid.set(rid, files.get(path) as Map<string, unknown>);
        return { value: rid };
      }
      const data = byRid.get(Number(args.rid));
      if (data === undefined) throw `resource id ${String(args.rid)} is invalid`;
      const key = String(args.key);
      switch (command) {
        case "get":
          return { value: data.has(key) ? [data.get(key), true] : [null, false] };
        case "set":
          data.set(key, args.value);
          return { value: null };
        case "delete":
          return { value: data.delete(key) };
        case "save":
          fake.saves += 1;
          return { value: null };
        default:
          throw `Command ${command} not found`;
      }
    },
  };
  return fake;
}
