import { invoke } from "../native-bridge";

/** Opens `url` in the system browser; where the shell cannot, in a new window without opener. */
export async function openExternalUrl(url: string): Promise<void> {
  try {
    await invoke<void>("plugin:opener|open_url", { url });
  } catch {
    window.open(url, "_blank", "noopener,noreferrer");
  }
}
