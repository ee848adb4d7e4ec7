import { useQuery } from "@tanstack/react-query";
import { create } from "zustand";
import * as autostart from "../shell/autostart";
import { invoke } from "../shell/core";
import { exists, readTextFile } from "../shell/fs";
import { load } from "../shell/store";
import { i18n } from "./i18n";
import { getPreferredLanguage, languageStorageKeys, normalizeLanguage } from "./language";
import { logError } from "./log";

/** The defaults of every key of the settings document, in its own order. */
export const defaultSettings = {
  theme: "dark",
  language: "auto",
  allowPetInteraction: true,
  allowAutoStartUp: false,
  petScale: 0.7,
  petOpacity: 1,
  lockPosition: false,
  homeX: null as number | null,
  monitorIndex: 0,
  allowRoaming: true,
  followMouse: false,
  followMouseGaze: true,
  allowReminders: true,
  personality: "normal",
  windowPerch: false,
  nickname: "",
  birthday: "",
  anniversary: "",
  customReminderText: "",
  customReminderMins: 0,
  speakLines: false,
  hourlyChime: false,
  weatherCity: "",
  secondSpriteId: null as string | null,
  voiceVolume: 0.8,
  sfxVolume: 0.6,
  allowTelemetry: true,
};

export type AppSettings = typeof defaultSettings;

export const SETTINGS_FILE = "settings.json";
const SECTION = "app";

interface SettingsValues {
  language: string;
  theme: string;
  allowAutoStartUp: boolean;
  allowPetInteraction: boolean;
  petScale: number;
  allowRoaming: boolean;
  followMouse: boolean;
  followMouseGaze: boolean;
  allowReminders: boolean;
  voiceVolume: number;
  sfxVolume: number;
  personality: string;
  windowPerch: boolean;
}

type Setters = {
  [K in keyof SettingsValues as `set${Capitalize<K>}`]: (value: SettingsValues[K]) => void;
};

export type SettingsState = SettingsValues & Setters;

function initialValues(): SettingsValues {
  return {
    language: localStorage.getItem(languageStorageKeys.language) ?? getPreferredLanguage(),
    theme: localStorage.getItem("theme") ?? "dark",
    allowAutoStartUp: defaultSettings.allowAutoStartUp,
    allowPetInteraction: defaultSettings.allowPetInteraction,
    petScale: defaultSettings.petScale,
    allowRoaming: defaultSettings.allowRoaming,
    followMouse: defaultSettings.followMouse,
    followMouseGaze: defaultSettings.followMouseGaze,
    allowReminders: defaultSettings.allowReminders,
    voiceVolume: defaultSettings.voiceVolume,
    sfxVolume: defaultSettings.sfxVolume,
    personality: defaultSettings.personality,
    windowPerch: defaultSettings.windowPerch,
  };
}

export const useSettingsStore = create<SettingsState>()((set) => ({
  ...initialValues(),
  setLanguage: (language) => set({ language }),
  setTheme: (theme) => set({ theme }),
  setAllowAutoStartUp: (allowAutoStartUp) => set({ allowAutoStartUp }),
  setAllowPetInteraction: (allowPetInteraction) => set({ allowPetInteraction }),
  setPetScale: (petScale) => set({ petScale }),
  setAllowRoaming: (allowRoaming) => set({ allowRoaming }),
  setFollowMouse: (followMouse) => set({ followMouse }),
  setFollowMouseGaze: (followMouseGaze) => set({ followMouseGaze }),
  setAllowReminders: (allowReminders) => set({ allowReminders }),
  setVoiceVolume: (voiceVolume) => set({ voiceVolume }),
  setSfxVolume: (sfxVolume) => set({ sfxVolume }),
  setPersonality: (personality) => set({ personality }),
  setWindowPerch: (windowPerch) => set({ windowPerch }),
}));

export interface GetSettingsOptions {
  configName?: string;
  key?: string;
  withErrorDialog?: boolean;
}

/** The member `key` of a JSON document in the data folder, or undefined when the file is missing. */
export async function getSettings<T = unknown>({
  configName = SETTINGS_FILE,
  key = SECTION,
  withErrorDialog = true,
}: GetSettingsOptions = {}): Promise<T | undefined> {
  const path = await invoke<string>("combine_config_path", { config_name: configName });
  if (!(await exists(path))) {
    if (withErrorDialog) await logError(`Could not get data from ${path}`);
    return undefined;
  }
  let text = await readTextFile(path);
  if (text.startsWith("\uFEFF")) text = text.slice(1);
  const doc: unknown = JSON.parse(text);
  if (doc === null || typeof doc !== "object") return undefined;
  return (doc as Record<string, unknown>)[key] as T | undefined;
}

export interface SetSettingsOptions {
  configName?: string;
  key?: string;
  setKey: string;
  newValue: unknown;
}

// Each write re-reads and rewrites the whole section, so writes to one file
// must not overlap: within a window they go through one queue per file, and
// where the web view offers cross-window locks the two windows take turns too.
const writeQueues = new Map<string, Promise<void>>();

function withFileLock(configName: string, task: () => Promise<void>): Promise<void> {
  const locks = typeof navigator !== "undefined" ? navigator.locks : undefined;
  if (!locks?.request) return task();
  return locks.request(`velkamo-write:${configName}`, () => task()).then(() => undefined);
}

async function writeOneKey({ configName = SETTINGS_FILE, key = SECTION, setKey, newValue }: SetSettingsOptions) {
  let section: unknown;
  try {
    section = await getSettings({ configName, key, withErrorDialog: false });
  } catch (e) {
    void logError(`setSettings: read ${configName} failed, abort write: ${String(e)}`);
    return;
  }
  const next: Record<string, unknown> =
    section !== null && typeof section === "object" && !Array.isArray(section) ? { ...section } : {};
  next[setKey] = newValue;
  try {
    const path = await invoke<string>("combine_config_path", { config_name: configName });
    const store = await load(path, { autoSave: false, defaults: {} });
    await store.set(key, next);
    await store.save();
  } catch (e) {
    void logError(`setSettings: write ${configName}.${setKey} failed: ${String(e)}`);
  }
}

/**
 * Writes one key of a settings file in the background. The returned promise
 * settles (never rejects) once this write is done; callers that must have the
 * value on disk before they announce a change wait for it, others ignore it.
 */
export function setSettings(options: SetSettingsOptions): Promise<void> {
  const configName = options.configName ?? SETTINGS_FILE;
  const previous = writeQueues.get(configName) ?? Promise.resolve();
  const done = previous.then(() => withFileLock(configName, () => writeOneKey(options)));
  writeQueues.set(configName, done);
  return done;
}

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

  const s = useSettingsStore.getState();
  const pick = <K extends keyof AppSettings>(k: K): AppSettings[K] => doc[k] ?? defaultSettings[k];
  s.setLanguage(language);
  s.setTheme(doc.theme ?? "dark");
  s.setAllowAutoStartUp(await autostart.isEnabled());
  s.setAllowPetInteraction(pick("allowPetInteraction"));
  s.setPetScale(pick("petScale"));
  s.setAllowRoaming(pick("allowRoaming"));
  s.setFollowMouse(pick("followMouse"));
  s.setFollowMouseGaze(pick("followMouseGaze"));
  s.setPersonality(pick("personality"));
  s.setWindowPerch(pick("windowPerch"));
  s.setAllowReminders(pick("allowReminders"));
  s.setVoiceVolume(pick("voiceVolume"));
  s.setSfxVolume(pick("sfxVolume"));
  return doc;
}

export function useSettingsQuery() {
  return useQuery({
    queryKey: ["settings"],
    queryFn: loadSettings,
    refetchOnWindowFocus: false,
    gcTime: 0,
  });
}

/** Switches start at logon in the background; a facility failure surfaces as a page error. */
export function setAutoStart(on: boolean): void {
  void (async () => {
    const enabled = await autostart.isEnabled();
    if (on && !enabled) await autostart.enable();
    else if (!on && enabled) await autostart.disable();
  })();
}
