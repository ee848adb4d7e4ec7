// Every key of the settings document in one table, in the document's order.
// The pages' defaults, the settings store and its setters, what a change does
// (`handleSettingChange`) and what the overlay applies are all derived from it.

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

export interface SettingRow {
  default: unknown;
  /**
   * The change type that announces a new value. A key with one is held in each
   * page's settings store (with a setter) and changed through
   * `handleSettingChange`; a key without one is written straight into the
   * document by the page that edits it and read from there when needed.
   */
  dispatch?: DispatchType;
  /** Whether the overlay window is told about a change and applies it. */
  overlay?: boolean;
  /** Where the value lives when not in the document (the document key is then never written). */
  source?: "autostart";
}

export const settingsSchema = {
  theme: { default: "dark", dispatch: DispatchType.ChangeAppTheme },
  language: { default: "auto", dispatch: DispatchType.ChangeAppLanguage },
  allowPetInteraction: { default: true, dispatch: DispatchType.SwitchAllowPetInteraction, overlay: true },
  allowAutoStartUp: { default: false, dispatch: DispatchType.SwitchAutoWindowStartUp, source: "autostart" },
  petScale: { default: 0.7, dispatch: DispatchType.ChangePetScale, overlay: true },
  petOpacity: { default: 1 },
  lockPosition: { default: false },
  homeX: { default: null as number | null },
  monitorIndex: { default: 0 },
  allowRoaming: { default: true, dispatch: DispatchType.SwitchAllowRoaming, overlay: true },
  followMouse: { default: false, dispatch: DispatchType.SwitchFollowMouse, overlay: true },
  followMouseGaze: { default: true, dispatch: DispatchType.SwitchFollowMouseGaze, overlay: true },
  allowReminders: { default: true, dispatch: DispatchType.SwitchAllowReminders, overlay: true },
  personality: { default: "normal", dispatch: DispatchType.ChangePersonality, overlay: true },
  windowPerch: { default: false, dispatch: DispatchType.SwitchWindowPerch, overlay: true },
  nickname: { default: "" },
  birthday: { default: "" },
  anniversary: { default: "" },
  customReminderText: { default: "" },
  customReminderMins: { default: 0 },
  speakLines: { default: false },
  hourlyChime: { default: false },
  weatherCity: { default: "" },
  secondSpriteId: { default: null as string | null },
  voiceVolume: { default: 0.8, dispatch: DispatchType.ChangeVoiceVolume, overlay: true },
  sfxVolume: { default: 0.6, dispatch: DispatchType.ChangeSfxVolume, overlay: true },
  allowTelemetry: { default: true },
} satisfies Record<string, SettingRow>;

type Schema = typeof settingsSchema;

/** The settings object under "app" of the settings document. */
export type AppSettings = { -readonly [K in keyof Schema]: Schema[K]["default"] };

/** The keys each page holds in its settings store. */
export type StoreKey = { [K in keyof Schema]: Schema[K] extends { dispatch: DispatchType } ? K : never }[keyof Schema];

export type SettingsValues = { [K in StoreKey]: AppSettings[K] };

export type SetterName<K extends StoreKey = StoreKey> = `set${Capitalize<K>}`;

const rows = Object.entries(settingsSchema) as Array<[keyof AppSettings, SettingRow]>;

/** The defaults of every key of the settings document, in its own order. */
export const defaultSettings = Object.fromEntries(rows.map(([key, row]) => [key, row.default])) as AppSettings;

export const storeKeys = rows.filter(([, row]) => row.dispatch !== undefined).map(([key]) => key) as StoreKey[];

export function setterName<K extends StoreKey>(key: K): SetterName<K> {
  return `set${key.charAt(0).toUpperCase()}${key.slice(1)}` as SetterName<K>;
}

export interface SettingChange {
  key: StoreKey;
  /** The document key written, if any. */
  documentKey?: keyof AppSettings;
  toOverlay: boolean;
}

/** What a change of each type touches; a type missing here only logs. */
export const settingChanges: Partial<Record<DispatchType, SettingChange>> = Object.fromEntries(
  rows
    .filter(([, row]) => row.dispatch !== undefined)
    .map(([key, row]) => [
      row.dispatch,
      {
        key: key as StoreKey,
        ...(row.source === undefined ? { documentKey: key } : {}),
        toOverlay: row.overlay === true,
      },
    ]),
);
