// The shell's key-value files ("prefs.json", …) as the page uses them. One file is loaded once per
// page and shared by every module that uses it, so each save writes every module's keys.
import { storePlugin } from "../../types/native-ipc";

export interface KeyValueStore {
  /** The value under `key`, undefined when the key is absent. */
  get<T>(key: string): Promise<T | undefined>;
  set(key: string, value: unknown): Promise<void>;
  /** True when the key existed. */
  delete(key: string): Promise<boolean>;
  save(): Promise<void>;
}

const loaded = new Map<string, Promise<KeyValueStore>>();

function storeOf(rid: number): KeyValueStore {
  return {
    async get<T>(key: string) {
      const [value, exists] = await storePlugin.get(rid, key);
      return exists ? (value as T) : undefined;
    },
    set: (key, value) => storePlugin.set(rid, key, value),
    delete: (key) => storePlugin.delete(rid, key),
    save: () => storePlugin.save(rid),
  };
}

/** The store of file `path` in the app data folder; a failed load is retried by the next call. */
export function loadStore(path: string): Promise<KeyValueStore> {
  const existing = loaded.get(path);
  if (existing !== undefined) return existing;
  const store = storePlugin.load(path).then(storeOf);
  loaded.set(path, store);
  store.catch(() => loaded.delete(path));
  return store;
}

/** Forgets every loaded store, so that the next use loads it again. */
export function forgetLoadedStoresForTesting(): void {
  loaded.clear();
}
