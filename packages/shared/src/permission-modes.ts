// The four permission modes that decide whether a tool runs at once, waits for the user, or is
// refused.

export const PERMISSION_MODES = ["ask", "auto_read", "auto_run", "plan"] as const;
export type PermissionMode = (typeof PERMISSION_MODES)[number];

export const DEFAULT_PERMISSION_MODE: PermissionMode = "ask";

export function isPermissionMode(value: unknown): value is PermissionMode {
  return typeof value === "string" && (PERMISSION_MODES as readonly string[]).includes(value.trim());
}

/** The value trimmed when it names a mode, else the fallback. */
export function normalizePermissionMode(
  value: unknown,
  fallback: PermissionMode = DEFAULT_PERMISSION_MODE,
): PermissionMode {
  if (typeof value !== "string") return fallback;
  const trimmed = value.trim();
  return isPermissionMode(trimmed) ? trimmed : fallback;
}
