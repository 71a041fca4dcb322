// The interface's key-value file "prefs.json", kept by the shell's store plug-in. The file is
// loaded once per page and the same handle serves every module, so each save writes the keys of
// all of them.
import { invoke } from "./native-bridge";

const PREFS_PATH = "prefs.json";

export interface PrefsFile {
  /** The stored value, or undefined when the key is absent. */
  get(key: string): Promise<unknown>;
  set(key: string, value: unknown): Promise<void>;
  delete(key: string): Promise<void>;
  /** Writes the file. */
  save(): Promise<void>;
}

function handle(rid: number): PrefsFile {
  return {
    async get(key) {
      const [value, found] = await invoke<[unknown, boolean]>("plugin:store|get", { rid, key });
      return found ? value : undefined;
    },
    async set(key, value) {
      await invoke<void>("plugin:store|set", { rid, key, value });
    },
    async delete(key) {
      await invoke<boolean>("plugin:store|delete", { rid, key });
    },
    async save() {
      await invoke<void>("plugin:store|save", { rid });
    },
  };
}

let opened: Promise<PrefsFile> | null = null;

/** The page's handle on "prefs.json"; a failed load is tried again by the next call. */
export function openPrefsFile(): Promise<PrefsFile> {
  if (opened === null) {
    opened = invoke<number>("plugin:store|load", { path: PREFS_PATH }).then(handle);
    opened.catch(() => {
      opened = null;
    });
  }
  return opened;
}

/** Forgets the loaded handle, as a page reload does. */
export function forgetPrefsFileForTests(): void {
  opened = null;
}
