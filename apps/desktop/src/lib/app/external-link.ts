import { openerPlugin } from "../../types/native-ipc";

/** Opens `url` in the system browser; where the shell cannot, in a new window without opener. */
export async function openExternalUrl(url: string): Promise<void> {
  try {
    await openerPlugin.openUrl(url);
  } catch {
    window.open(url, "_blank", "noopener,noreferrer");
  }
}
