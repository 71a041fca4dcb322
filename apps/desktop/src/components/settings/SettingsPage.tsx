import { useEffect, useRef, useState, type ReactNode } from "react";

import {
  activeSectionFrom,
  SETTINGS_SECTIONS,
  type SettingsSection,
  type SettingsSectionId,
} from "../../lib/app/settings-sections";
import { CapabilitySummary } from "../capability/CapabilitySummary";
import { RuntimeStatusBadge } from "../capability/RuntimeStatusBadge";
import { SystemSnapshot } from "../capability/SystemSnapshot";
import { UnavailablePanelsStrip } from "../capability/UnavailablePanelsStrip";
import { AccountCard } from "./AccountCard";
import { AiModelsSection } from "./AiModelsSection";
import { BuildInfo } from "./BuildInfo";
import { CustomModesPanel } from "./CustomModesPanel";
import { LanguagePicker } from "./LanguagePicker";
import { ShortcutCheatSheet } from "./ShortcutCheatSheet";
import { UsagePlanPanel } from "./UsagePlanPanel";
import { LibrarySettings } from "../library/LibrarySettings";
import { ZaduviruvSettingsPanel } from "../zaduviruv/ZaduviruvSettingsPanel";

// What each section shows under its heading and description.
const SECTION_CONTENT: Record<SettingsSectionId, ReactNode> = {
  account: (
    <>
      <AccountCard />
      <div className="mt-4 border-t border-neutral-800 pt-4">
        <UsagePlanPanel />
      </div>
    </>
  ),
  models: <AiModelsSection />,
  "custom-modes": <CustomModesPanel />,
  library: <LibrarySettings />,
  language: <LanguagePicker />,
  conductor: <ZaduviruvSettingsPanel />,
  shortcuts: <ShortcutCheatSheet />,
  diagnostics: (
    <div className="flex flex-col gap-3">
      <SystemSnapshot />
      <RuntimeStatusBadge />
      <CapabilitySummary />
      <UnavailablePanelsStrip />
    </div>
  ),
  about: <BuildInfo />,
};

// Only the band from 30 to 50 per cent of the window's height counts for the table of contents.
const OBSERVER_OPTIONS: IntersectionObserverInit = { rootMargin: "-30% 0px -50% 0px", threshold: [0, 0.5, 1] };

function SectionCard({ section, register }: { section: SettingsSection; register: (el: HTMLElement | null) => void }) {
  const content = SECTION_CONTENT[section.id];
  return (
    <section
      id={section.id}
      ref={register}
      aria-labelledby={`${section.id}-heading`}
      className="scroll-mt-6 rounded-xl border border-neutral-800 bg-surface-2 p-5"
    >
      <h2 id={`${section.id}-heading`} className="flex items-center gap-2 text-base font-semibold text-neutral-100">
        {section.heading}
        {section.pill !== undefined && (
          <span className="rounded-full bg-brand-500/15 px-1.5 py-0.5 text-[10px] font-medium text-brand-400">
            {section.pill}
          </span>
        )}
      </h2>
      <p className="mt-1 text-sm text-neutral-400">{section.description}</p>
      {content !== null && <div className={section.flush === true ? "-mx-5 mt-4 -mb-5" : "mt-4"}>{content}</div>}
    </section>
  );
}

/**
 * The settings view: nine sections in one scrolling column, and a table of contents that marks
 * the section crossing the upper middle of the window once the content scrolls, and jumps to a
 * section when chosen.
 */
export function SettingsPage() {
  const [active, setActive] = useState<SettingsSectionId>("account");
  const sections = useRef(new Map<SettingsSectionId, HTMLElement>());
  // The page opens on "account". The observer's first report, which describes the page before any
  // scroll, would otherwise mark whichever short section happens to sit in the band.
  const scrolled = useRef(false);

  useEffect(() => {
    const observer = new IntersectionObserver((entries) => {
      if (!scrolled.current) return;
      const id = activeSectionFrom(entries);
      if (id !== null) setActive(id);
    }, OBSERVER_OPTIONS);
    for (const element of sections.current.values()) observer.observe(element);
    return () => observer.disconnect();
  }, []);

  const jump = (id: SettingsSectionId) => {
    setActive(id);
    sections.current.get(id)?.scrollIntoView({ behavior: "smooth", block: "start" });
  };

  const register = (id: SettingsSectionId) => (element: HTMLElement | null) => {
    if (element === null) sections.current.delete(id);
    else sections.current.set(id, element);
  };

  return (
    <div className="flex min-h-0 flex-1">
      <nav
        aria-label="Settings sections"
        className="w-[200px] shrink-0 overflow-y-auto border-r border-neutral-900 p-3"
      >
        <div className="px-2 pb-2 text-xs font-semibold tracking-wide text-neutral-500 uppercase">Settings</div>
        <ul className="space-y-0.5">
          {SETTINGS_SECTIONS.map((section) => (
            <li key={section.id}>
              <button
                type="button"
                aria-current={active === section.id ? "page" : undefined}
                onClick={() => jump(section.id)}
                className={`w-full rounded-md px-2 py-1.5 text-left ${
                  active === section.id ? "bg-surface-4 text-neutral-100" : "text-neutral-400 hover:bg-surface-3"
                }`}
              >
                <span className="block text-sm">{section.label}</span>
                <span className="block text-xs text-neutral-500">{section.subtitle}</span>
              </button>
            </li>
          ))}
        </ul>
      </nav>
      <div
        className="min-w-0 flex-1 overflow-y-auto"
        onScroll={() => {
          scrolled.current = true;
        }}
      >
        <div className="mx-auto max-w-3xl px-8 py-8">
          <h1 className="text-2xl font-semibold text-neutral-100">Settings</h1>
          <p className="mt-1 text-sm text-neutral-400">
            Per-machine preferences. Other surfaces (VSCode, mobile) keep their own.
          </p>
          <div className="mt-8 space-y-12">
            {SETTINGS_SECTIONS.map((section) => (
              <SectionCard key={section.id} section={section} register={register(section.id)} />
            ))}
          </div>
        </div>
      </div>
    </div>
  );
}
