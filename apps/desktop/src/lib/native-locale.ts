// The operating system's interface language as a BCP 47 tag.
import { isNativeRuntime } from "./native-bridge";
import { getOsLocale } from "../types/native-ipc";

const nonEmpty = (value: unknown): string | null => (typeof value === "string" && value !== "" ? value : null);

/**
 * The OS language inside the desktop shell, else the webview's language; null when neither is
 * known. A failing command falls back to the webview's language; never rejects.
 */
export async function getHostOsLocale(): Promise<string | null> {
  if (isNativeRuntime()) {
    try {
      return nonEmpty(await getOsLocale());
    } catch (error) {
      console.warn("get_os_locale failed; falling back to the webview's language", error);
    }
  }
  return nonEmpty(globalThis.navigator?.language);
}
