import type { SettingChangedPayload as ShellSettingChangedPayload } from "../../shell/events";
import { en } from "./locales/en";
import { ja } from "./locales/ja";
import { zh } from "./locales/zh";
import type { DispatchType } from "./schema";

export const locales = { en, zh, ja };

export { openConfigFolder } from "./api/folder";
export { dispatchRules, emitToOverlay, handleSettingChange } from "./api/dispatch";
export { getSettings, setSettings, SETTINGS_FILE, type GetSettingsOptions, type SetSettingsOptions } from "./api/document";
export { loadSettings, resolveDocumentLanguage, setAutoStart } from "./api/load";
export { applyOverlaySettingChange, useOverlaySettingListener } from "./hooks/useOverlaySettingListener";
export { useSettingsQuery } from "./hooks/useSettingsQuery";
export {
  defaultSettings,
  DispatchType,
  settingChanges,
  settingsSchema,
  type AppSettings,
  type SettingRow,
  type SettingsValues,
  type StoreKey,
} from "./schema";
export { useSettingsStore, type SettingsState } from "./store";
export { SettingTab } from "./tabs";
export {
  clampReminderMins,
  defaultProfile,
  readProfile,
  reminderMinsValue,
  REMINDER_MINS_MAX,
  textFieldValue,
  type Profile,
  type ProfileKey,
  type ProfileTextKey,
} from "./model/profile";

/** A setting change as announced to the overlay. */
export type SettingChangedPayload = ShellSettingChangedPayload<DispatchType>;
