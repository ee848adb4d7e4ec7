import { emit } from "../shell/event";
import { getAllWindows } from "../shell/window";
import { i18n } from "./i18n";
import { languageStorageKeys } from "./language";
import { logInfo } from "./log";
import { setAutoStart, setSettings, useSettingsStore, type AppSettings, type SettingsState } from "./settings";

export enum AppEvent {
  SettingWindowToPetOverlay = "settingWindowToPetOverlay",
}

export enum DispatchType {
  ChangeAppLanguage = "Change app language",
  ChangeAppTheme = "Change app theme",
  SwitchAutoWindowStartUp = "Switch auto window start up",
  SwitchAllowPetInteraction = "Switch allow pet interaction",
  ChangePetScale = "Change pet scale",
  ChangeActivePet = "Change active pet",
  SwitchAllowRoaming = "Switch allow roaming",
  SwitchFollowMouse = "Switch follow mouse",
  SwitchFollowMouseGaze = "Switch follow mouse gaze",
  ChangePersonality = "Change personality",
  SwitchWindowPerch = "Switch window perch",
  SwitchAllowReminders = "Switch allow reminders",
  ChangeVoiceVolume = "Change voice volume",
  ChangeSfxVolume = "Change sfx volume",
}

export interface SettingChangedPayload {
  message: "setting-changed";
  dispatchType: DispatchType;
  value: unknown;
}

type SetterName = Extract<keyof SettingsState, `set${string}`>;

interface DispatchRule {
  /** The document key written, if any. */
  documentKey?: keyof AppSettings;
  setter: SetterName;
  /** Whether the overlay window is told. */
  toOverlay: boolean;
  /** Extra steps; `beforeSetter` runs before the store changes. */
  beforeSetter?: (value: unknown) => void;
  afterSetter?: (value: unknown) => void;
}

const overlayRule = (documentKey: keyof AppSettings, setter: SetterName): DispatchRule => ({
  documentKey,
  setter,
  toOverlay: true,
});

/** What each kind of setting change does; a type missing here only logs. */
export const dispatchRules: Partial<Record<DispatchType, DispatchRule>> = {
  [DispatchType.ChangeAppLanguage]: {
    documentKey: "language",
    setter: "setLanguage",
    toOverlay: false,
    afterSetter: (value) => {
      void i18n.changeLanguage(value as string);
      localStorage.setItem(languageStorageKeys.language, String(value));
      localStorage.setItem(languageStorageKeys.autoDetected, "false");
    },
  },
  [DispatchType.ChangeAppTheme]: {
    documentKey: "theme",
    setter: "setTheme",
    toOverlay: false,
    afterSetter: (value) => localStorage.setItem("theme", String(value)),
  },
  [DispatchType.SwitchAutoWindowStartUp]: {
    setter: "setAllowAutoStartUp",
    toOverlay: false,
    beforeSetter: (value) => setAutoStart(value as boolean),
  },
  [DispatchType.SwitchAllowPetInteraction]: overlayRule("allowPetInteraction", "setAllowPetInteraction"),
  [DispatchType.ChangePetScale]: overlayRule("petScale", "setPetScale"),
  [DispatchType.SwitchAllowRoaming]: overlayRule("allowRoaming", "setAllowRoaming"),
  [DispatchType.SwitchFollowMouse]: overlayRule("followMouse", "setFollowMouse"),
  [DispatchType.SwitchFollowMouseGaze]: overlayRule("followMouseGaze", "setFollowMouseGaze"),
  [DispatchType.ChangePersonality]: overlayRule("personality", "setPersonality"),
  [DispatchType.SwitchWindowPerch]: overlayRule("windowPerch", "setWindowPerch"),
  [DispatchType.SwitchAllowReminders]: overlayRule("allowReminders", "setAllowReminders"),
  [DispatchType.ChangeVoiceVolume]: overlayRule("voiceVolume", "setVoiceVolume"),
  [DispatchType.ChangeSfxVolume]: overlayRule("sfxVolume", "setSfxVolume"),
};

/** Tells the overlay window about a change, when the overlay window exists. */
export async function emitToOverlay({
  dispatchType,
  newValue,
}: {
  dispatchType: DispatchType;
  newValue: unknown;
}): Promise<void> {
  const windows = await getAllWindows();
  if (!windows.some((w) => w.label === "main")) return;
  const payload: SettingChangedPayload = { message: "setting-changed", dispatchType, value: newValue };
  await emit(AppEvent.SettingWindowToPetOverlay, payload);
}

/**
 * Applies a user's setting change to the document, this window's store and the
 * overlay. Returns at once; a failed announcement surfaces as a page error.
 */
export function handleSettingChange(type: DispatchType | string, value: unknown): void {
  void logInfo(`Change setting, type: ${type}, value: ${String(value)}`);
  const rule = dispatchRules[type as DispatchType];
  if (!rule) return;
  if (rule.documentKey) void setSettings({ setKey: rule.documentKey, newValue: value });
  rule.beforeSetter?.(value);
  (useSettingsStore.getState()[rule.setter] as (v: unknown) => void)(value);
  rule.afterSetter?.(value);
  if (rule.toOverlay) void emitToOverlay({ dispatchType: type as DispatchType, newValue: value });
}
