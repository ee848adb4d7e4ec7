import { i18n } from "../../../lib/i18n";
import { getPreferredLanguage, normalizeLanguage } from "../../../lib/language";
import { logError } from "../../../lib/log";
import * as autostart from "../../../shell/autostart";
import { defaultSettings, storeKeys, type AppSettings, type SettingsValues } from "../schema";
import { useSettingsStore } from "../store";
import { getSettings, SETTINGS_FILE, setSettings } from "./document";

function isBlank(value: unknown): boolean {
  return value === undefined || value === null || value === "" || value === "auto";
}

/**
 * The page language for a stored document language. A blank document language
 * (missing, empty or "auto") asks for the page's own language, which is then
 * written back so the native side and the other window agree with it.
 */
export function resolveDocumentLanguage(docLanguage: unknown): { language: string; writeBack: boolean } {
  const detected = getPreferredLanguage();
  if (isBlank(docLanguage)) return { language: detected, writeBack: true };
  return { language: normalizeLanguage(docLanguage as string), writeBack: false };
}

/** Fills this window's store from the settings document. */
export async function loadSettings(): Promise<Partial<AppSettings>> {
  const doc = await getSettings<Partial<AppSettings>>({ configName: SETTINGS_FILE });
  if (doc === undefined || doc === null) {
    void logError("Settings is undefined");
    throw new Error("Settings is undefined");
  }
  const { language, writeBack } = resolveDocumentLanguage(doc.language);
  if (writeBack) void setSettings({ setKey: "language", newValue: language });
  if (i18n.language !== language) await i18n.changeLanguage(language);

  const values = Object.fromEntries(storeKeys.map((key) => [key, doc[key] ?? defaultSettings[key]])) as SettingsValues;
  useSettingsStore.setState({ language, theme: values.theme });
  // Start at logon is whatever the system has registered, not what the document says.
  useSettingsStore.setState({ ...values, language, allowAutoStartUp: await autostart.isEnabled() });
  return doc;
}

/** Switches start at logon in the background; answers whether the facility took it. */
export async function setAutoStart(on: boolean): Promise<boolean> {
  try {
    const enabled = await autostart.isEnabled();
    if (on && !enabled) await autostart.enable();
    else if (!on && enabled) await autostart.disable();
    return true;
  } catch (e) {
    void logError(`autostart: could not ${on ? "enable" : "disable"}: ${String(e)}`);
    return false;
  }
}
