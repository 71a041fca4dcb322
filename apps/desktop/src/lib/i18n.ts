import { i18n } from "@lingui/core";

// English is active before anything renders; its catalogue ships inside the entry module.
i18n.loadAndActivate({ locale: "en", messages: {} });

export { i18n };
