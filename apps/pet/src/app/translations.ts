import * as account from "../features/account";
import * as companion from "../features/companion";
import * as overlay from "../features/overlay";
import * as settings from "../features/settings";
import * as updater from "../features/updater";
import { addTranslations, mergeLocales } from "../lib/i18n";

/** The features' own tables, by feature. */
export const featureLocales = {
  settings: settings.locales,
  account: account.locales,
  updater: updater.locales,
  overlay: overlay.locales,
  companion: companion.locales,
};

/** Every feature's translation tables, one per language. */
export const translationTables = mergeLocales(Object.values(featureLocales));

export function initTranslations(): void {
  addTranslations(translationTables);
}
