// Renders under the page's translation provider, as the page does: components that look their texts
// up in the catalogue need it.
import { I18nProvider } from "@lingui/react";
import { render, type RenderOptions } from "@testing-library/react";
import type { ReactElement, ReactNode } from "react";

import { i18n } from "../lib/i18n";

function TranslationProvider({ children }: { children: ReactNode }) {
  return <I18nProvider i18n={i18n}>{children}</I18nProvider>;
}

export function renderTranslated(ui: ReactElement, options?: Omit<RenderOptions, "wrapper">) {
  return render(ui, { wrapper: TranslationProvider, ...options });
}
