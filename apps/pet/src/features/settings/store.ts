import { create } from "zustand";
import { getPreferredLanguage, languageStorageKeys } from "../../lib/language";
import { defaultSettings, setterName, storeKeys, type SetterName, type SettingsValues, type StoreKey } from "./schema";

type Setters = { [K in StoreKey as SetterName<K>]: (value: SettingsValues[K]) => void };

export type SettingsState = SettingsValues & Setters;

function initialValues(): SettingsValues {
  const values = Object.fromEntries(storeKeys.map((key) => [key, defaultSettings[key]])) as SettingsValues;
  // The language and theme the page last used show until the document is read.
  values.language = localStorage.getItem(languageStorageKeys.language) ?? getPreferredLanguage();
  values.theme = localStorage.getItem("theme") ?? defaultSettings.theme;
  return values;
}

/** This page's settings: a value and a setter per store key of the schema. */
export const useSettingsStore = create<SettingsState>()(
  (set) =>
    ({
      ...initialValues(),
      ...Object.fromEntries(storeKeys.map((key) => [setterName(key), (value: unknown) => set({ [key]: value })])),
    }) as SettingsState,
);

/** Sets one store value through its setter. */
export function setStoreValue(key: StoreKey, value: unknown): void {
  (useSettingsStore.getState()[setterName(key)] as (v: unknown) => void)(value);
}
