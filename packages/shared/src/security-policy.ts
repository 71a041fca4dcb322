// The desktop's local security policy: paths and commands that no tool call may touch, whatever
// the permission mode. Reasons carry the matching pattern's text so the user sees what matched.

export const FILE_DENY_PATTERNS: readonly RegExp[] = [
  /\.env$/i,
  /\.env\./i,
  /id_rsa$/i,
  /id_ed25519$/i,
  /\.pem$/i,
  /\.key$/i,
  /\.pfx$/i,
  /\.p12$/i,
  /config\/secrets/i,
  /\.git\/config$/i,
  /\.npmrc$/i,
  /\.pypirc$/i,
  /\.aws\/credentials$/i,
  /\.ssh\/config$/i,
  /\.gnupg\/.*\.key$/i,
  /password/i,
  /secret/i,
  /token/i,
];

export const COMMAND_CREDENTIAL_PATTERNS: readonly RegExp[] = [
  /\.env(?:$|[\s./\\])/i,
  /(?:^|[\s"'`=])\.ssh[\\/]/i,
  /(?:^|[\\/])id_(?:rsa|ed25519|ecdsa)(?:$|[\s"'`])/i,
  /(?:^|[\s"'`=])\.aws[\\/]credentials(?:$|[\s"'`])/i,
  /(?:^|[\s"'`=])\.npmrc(?:$|[\s"'`])/i,
  /(?:^|[\s"'`=])\.pypirc(?:$|[\s"'`])/i,
  /\.(?:pem|key|pfx|p12)(?:$|[\s"'`])/i,
];

export const COMMAND_NETWORK_EXECUTION_PATTERNS: readonly RegExp[] = [
  /\b(?:curl|wget)\b.*\|\s*(?:bash|sh|zsh|powershell|pwsh)\b/i,
  /\b(?:nc|netcat|ncat)\b.*(?:<|--send-only)/i,
];

export const COMMAND_DESTRUCTIVE_PATTERNS: readonly RegExp[] = [
  /\brm\s+-(?:[a-z]*r[a-z]*f|[a-z]*f[a-z]*r)\s+(?:\/|~|\$HOME|\*|\.)(?:\s|$)/i,
  /\brm\s+--(?:recursive|force)\b.*(?:\/|~|\$HOME|\*|\.)(?:\s|$)/i,
  /\bgit\s+reset\s+--hard\b/i,
  /\bgit\s+clean\s+-[a-z]*[fxd][a-z]*\b/i,
  /\b(?:shutdown|reboot|poweroff|halt)\b/i,
  /\b(?:mkfs|fdisk|parted)\b/i,
  /\bdd\s+.*\bof=\/dev\//i,
  /\bchmod\s+-?R?\s*(?:777|000)\s+(?:\/|~|\$HOME|\.|\*)/i,
  /\bchown\s+-?R\b.*(?:\/|~|\$HOME|\.|\*)/i,
  /\b(?:del|erase)\s+\/[a-z]*[fsq][a-z]*\s+(?:c:|%USERPROFILE%|\.|\*)/i,
];

const COMMAND_RULES: readonly { prefix: string; patterns: readonly RegExp[] }[] = [
  { prefix: "command references protected credential path ", patterns: COMMAND_CREDENTIAL_PATTERNS },
  { prefix: "command matches high-risk network execution pattern ", patterns: COMMAND_NETWORK_EXECUTION_PATTERNS },
  { prefix: "command matches destructive local-system pattern ", patterns: COMMAND_DESTRUCTIVE_PATTERNS },
];

/** Backslashes become slashes and runs of slashes one, so Windows and POSIX forms match alike. */
function normalizeForPolicy(text: string): string {
  return text.replace(/\\/g, "/").replace(/\/+/g, "/").trim();
}

/**
 * The part of `path` that the path patterns judge, normalised: for a path inside the workspace
 * (the root itself or below it) the part below the root, "." for the root, so that the folders
 * that hold the workspace (a project in ~/code/token-service, say) refuse nothing; any other path
 * whole. Without a root every path is judged whole.
 */
export function pathForPolicy(path: string, workspaceRoot = ""): string {
  const normalized = normalizeForPolicy(path);
  const root = normalizeForPolicy(workspaceRoot).replace(/\/+$/, "");
  if (root === "") return normalized;
  if (normalized === root) return ".";
  if (!normalized.startsWith(`${root}/`)) return normalized;
  const rest = normalized.slice(root.length + 1);
  return rest === "" ? "." : rest;
}

/** The reason `path` is protected, judged below `workspaceRoot` when it lies inside it. */
export function getSensitivePathReason(path: string, workspaceRoot = ""): string | null {
  const judged = pathForPolicy(path, workspaceRoot);
  if (judged === "" || judged === ".") return null;
  const hit = FILE_DENY_PATTERNS.find((pattern) => pattern.test(judged));
  return hit === undefined ? null : `path matches protected pattern ${String(hit)}`;
}

export function isSensitivePath(path: string, workspaceRoot = ""): boolean {
  return getSensitivePathReason(path, workspaceRoot) !== null;
}

export function getSensitiveCommandReason(command: string): string | null {
  const normalized = normalizeForPolicy(command);
  if (normalized === "") return null;
  for (const rule of COMMAND_RULES) {
    const hit = rule.patterns.find((pattern) => pattern.test(normalized));
    if (hit !== undefined) return `${rule.prefix}${String(hit)}`;
  }
  return null;
}
