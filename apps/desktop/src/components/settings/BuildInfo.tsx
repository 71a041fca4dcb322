import { APP_VERSION, GATEWAY_HTTP, IS_DEV_GATEWAY } from "../../lib/config";

/** The version, the gateway and the kind of build, for a bug report. */
export function BuildInfo() {
  const rows: [string, string][] = [
    ["Version", APP_VERSION],
    ["Gateway", GATEWAY_HTTP],
    ["Build", IS_DEV_GATEWAY ? "Dev (override gateway)" : "Production"],
  ];
  return (
    <dl className="grid grid-cols-[140px_1fr] gap-y-2 text-sm">
      {rows.map(([label, value]) => (
        <div key={label} className="contents">
          <dt className="text-neutral-500">{label}</dt>
          <dd className="font-mono break-all text-neutral-200 select-text">{value}</dd>
        </div>
      ))}
    </dl>
  );
}
