// The skills library's gateway messages: installs, upstream changes, removals and catalogue
// refreshes reported while the app runs. They change only the library store.
import { useLibraryStore } from "../../stores/library-store";
import { isJsonObject, readText, readTextList, type JsonObject } from "../gateway/gateway-message";

const SKILL_CHANGED =
  "An installed skill changed upstream. The Desktop library will refresh to pick up the latest metadata.";
const SKILL_REVOKED = "A skill was revoked by admins: ";
const LIBRARY_CHANGED = "The skill library changed in the background";

const inner = (payload: JsonObject, key: string): JsonObject =>
  isJsonObject(payload[key]) ? (payload[key] as JsonObject) : {};

export function handleLibrarySkillInstalled(payload: JsonObject): void {
  const skill = inner(payload, "userSkill");
  const id = readText(skill.id);
  const entryId = readText(skill.registryEntryId);
  if (id === null || entryId === null) return;
  const store = useLibraryStore.getState();
  const installedTargets = readTextList(skill.installedTargets);
  store.markInstalled(entryId, { id, installedTargets });
  store.clearSkillUpdateAvailable(id);
}

export function handleLibrarySkillUpdated(payload: JsonObject): void {
  const change = inner(payload, "change");
  const userSkillId = readText(payload.userSkillId) ?? readText(inner(payload, "userSkill").id);
  if (userSkillId === null) return;
  const store = useLibraryStore.getState();
  const newCommit = readText(payload.newCommit) ?? readText(change.newCommit) ?? undefined;
  const changelogUrl = readText(payload.changelogUrl) ?? readText(change.changelogUrl) ?? undefined;
  store.markSkillUpdateAvailable(userSkillId, { newCommit, changelogUrl });
  store.requestInstalledRefresh();
  store.requestRegistryRefresh();
  store.setError(SKILL_CHANGED);
}

export function handleLibrarySkillRemoved(payload: JsonObject): void {
  const change = inner(payload, "change");
  const userSkillId = payload.userSkillId ?? inner(payload, "userSkill").id;
  if (typeof userSkillId !== "string") return;
  const reason = payload.reason ?? change.reason;
  const message = payload.message ?? change.message;
  const store = useLibraryStore.getState();
  const entry = Object.entries(store.installedByEntryId).find(([, record]) => record.id === userSkillId);
  if (entry !== undefined) store.removeInstalled(entry[0]);
  store.clearSkillUpdateAvailable(userSkillId);
  store.requestInstalledRefresh();
  if (reason === "revoked" && typeof message === "string") store.setError(`${SKILL_REVOKED}${message}`);
}

export function handleLibraryRegistryRefreshed(payload: JsonObject): void {
  const added = readTextList(payload.addedIds);
  const updated = readTextList(payload.updatedIds);
  const store = useLibraryStore.getState();
  store.requestRegistryRefresh();
  if (updated.some((id) => Object.hasOwn(store.installedByEntryId, id))) store.requestInstalledRefresh();
  const parts: string[] = [];
  if (added.length > 0) parts.push(`${added.length} new`);
  if (updated.length > 0) parts.push(`${updated.length} updated`);
  const counted = parts.length > 0 ? ` (${parts.join(", ")} skills)` : "";
  store.setError(`${LIBRARY_CHANGED}${counted}. Refreshing now.`);
}
