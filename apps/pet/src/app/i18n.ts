import i18next from "i18next";
import { initReactI18next } from "react-i18next";
import { en } from "./locales/en";
import { ja } from "./locales/ja";
import { zh } from "./locales/zh";
import { fallbackLanguage, getPreferredLanguage } from "./language";

export const translationTables = { en, zh, ja } as const;

/** The page's translation instance; the lazily loaded page chunks share it. */
export const i18n = i18next.createInstance();

let started = false;

/**
 * Starts the translation instance synchronously (the tables are in memory), so
 * that no text is ever shown as a bare key while the first render runs.
 */
export function initTranslations(): void {
  if (started) return;
  started = true;
  i18n.use(initReactI18next);
  void i18n.init({
    initAsync: false,
    lng: getPreferredLanguage(),
    fallbackLng: fallbackLanguage,
    resources: {
      en: { translation: { ...en } },
      zh: { translation: { ...zh } },
      ja: { translation: { ...ja } },
    },
    // Keys are taken whole: "bubble.close.0" is one key, not a path.
    keySeparator: false,
    nsSeparator: false,
    // Looked-up texts are only ever shown as plain text (never as markup), so
    // escaping here would only show entities in names and e-mail addresses.
    interpolation: { escapeValue: false },
    returnNull: false,
  });
}

// Started while the module is evaluated, so that everything importing the
// instance (the settings store's initial language among it) finds it ready.
initTranslations();
