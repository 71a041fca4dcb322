import type { Tone } from "../../lib/readiness";

const TONE_CLASSES: Record<Tone, string> = {
  ready: "bg-emerald-400",
  wait: "bg-amber-400",
  error: "bg-red-500",
  idle: "bg-neutral-500",
};

/** A small dot in the colour of a status tone; the tone is also readable as data-tone. */
export function ToneDot({ tone }: { tone: Tone }) {
  return <span aria-hidden="true" data-tone={tone} className={`size-2 shrink-0 rounded-full ${TONE_CLASSES[tone]}`} />;
}
