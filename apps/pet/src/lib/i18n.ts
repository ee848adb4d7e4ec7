import i18next from "i18next";
import { initReactI18next } from "react-i18next";
import { fallbackLanguage, getPreferredLanguage, normalizeLanguage, type LanguageCode } from "./language";

/** One feature's texts: the same keys in every language. */
export type LocaleSet = Record<LanguageCode, Record<string, string>>;

export const languages: readonly LanguageCode[] = ["en", "zh", "ja"];

/**
 * Joins the features' tables into one per language. Keys are global, so a key
 * that two features define is a mistake that would silently hide one text.
 */
export function mergeLocales(sets: readonly LocaleSet[]): LocaleSet {
  const merged: LocaleSet = { en: {}, zh: {}, ja: {} };
  for (const lang of languages) {
    for (const set of sets) {
      for (const [key, text] of Object.entries(set[lang])) {
        if (key in merged[lang]) throw new Error(`translation key "${key}" is defined twice (${lang})`);
        merged[lang][key] = text;
      }
    }
  }
  return merged;
}

/** The page's translation instance; the lazily loaded page chunks share it. */
export const i18n = i18next.createInstance();

// Started synchronously while the module is evaluated (the tables are in
// memory), so everything importing the instance finds it ready and no text is
// ever shown as a bare key while the first render runs.
i18n.use(initReactI18next);
void i18n.init({
  initAsync: false,
  lng: getPreferredLanguage(),
  fallbackLng: fallbackLanguage,
  resources: {},
  // Keys are taken whole: "bubble.close.0" is one key, not a path.
  keySeparator: false,
  nsSeparator: false,
  // Looked-up texts are only ever shown as plain text (never as markup), so
  // escaping here would only show entities in names and e-mail addresses.
  interpolation: { escapeValue: false },
  returnNull: false,
});

/**
 * The document's language tag for a page language. Fonts pick the Japanese or
 * the Chinese forms of the characters both share by it, and the line-breaking
 * rules for Chinese and Japanese text apply by it.
 */
export const documentLanguage: Record<LanguageCode, string> = { en: "en", zh: "zh-CN", ja: "ja" };

/** Keeps the document's language tag on the page language; gives back the way to stop. */
export function followDocumentLanguage(doc: Document): () => void {
  const apply = (lng: string) => {
    doc.documentElement.lang = documentLanguage[normalizeLanguage(lng)];
  };
  apply(i18n.language);
  i18n.on("languageChanged", apply);
  return () => i18n.off("languageChanged", apply);
}

/** Makes the texts of `set` available in every language. */
export function addTranslations(set: LocaleSet): void {
  for (const lang of languages) i18n.addResourceBundle(lang, "translation", set[lang], true, true);
}
