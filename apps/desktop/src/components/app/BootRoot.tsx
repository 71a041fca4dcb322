import { I18nProvider } from "@lingui/react";
import * as Sentry from "@sentry/react";
import { Provider as AtomProvider } from "jotai";
import { StrictMode, type ReactNode } from "react";

import { i18n } from "../../lib/i18n";

function StartupError() {
  return (
    <section className="flex h-full w-full items-center justify-center bg-surface-1 p-6 text-center text-sm text-neutral-300">
      Kestrovale encountered a startup error. Please restart the app.
    </section>
  );
}

/** The providers around a window's root; a render error anywhere below replaces the window. */
export function BootRoot({ children }: { children: ReactNode }) {
  return (
    <StrictMode>
      <AtomProvider>
        <I18nProvider i18n={i18n}>
          <Sentry.ErrorBoundary fallback={<StartupError />}>{children}</Sentry.ErrorBoundary>
        </I18nProvider>
      </AtomProvider>
    </StrictMode>
  );
}
