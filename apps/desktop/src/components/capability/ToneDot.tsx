import type { Tone } from "../../lib/readiness";

/** A small status dot in the colour of `tone` (the shared `kv-dot` style); the tone is also readable as data-tone. */
export function ToneDot({ tone }: { tone: Tone }) {
  return <span aria-hidden="true" data-tone={tone} className={`kv-dot kv-dot--${tone} shrink-0`} />;
}
