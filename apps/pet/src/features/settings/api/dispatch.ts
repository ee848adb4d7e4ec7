import { i18n } from "../../../lib/i18n";
import { languageStorageKeys } from "../../../lib/language";
import { logInfo } from "../../../lib/log";
import { emitSettingChanged } from "../../../shell/events";
import { WindowLabel } from "../../../shell/labels";
import { getAllWindows } from "../../../shell/window";
import { DispatchType, setterName, settingChanges, type AppSettings, type SetterName } from "../schema";
import { useSettingsStore } from "../store";
import { setSettings } from "./document";
import { setAutoStart } from "./load";

interface DispatchRule {
  /** The document key written, if any. */
  documentKey?: keyof AppSettings;
  setter: SetterName;
  /** Whether the overlay window is told. */
  toOverlay: boolean;
  /** Extra steps; `beforeSetter` runs before the store changes and may tell whether it landed. */
  beforeSetter?: (value: unknown) => Promise<boolean> | void;
  afterSetter?: (value: unknown) => void;
}

// The steps a few changes take beyond the store, the document and the overlay.
const extraSteps: Partial<Record<DispatchType, Pick<DispatchRule, "beforeSetter" | "afterSetter">>> = {
  [DispatchType.ChangeAppLanguage]: {
    afterSetter: (value) => {
      void i18n.changeLanguage(value as string);
      localStorage.setItem(languageStorageKeys.language, String(value));
      localStorage.setItem(languageStorageKeys.autoDetected, "false");
    },
  },
  [DispatchType.ChangeAppTheme]: {
    afterSetter: (value) => localStorage.setItem("theme", String(value)),
  },
  [DispatchType.SwitchAutoWindowStartUp]: {
    beforeSetter: (value) => setAutoStart(value as boolean),
  },
};

/** What each kind of setting change does; a type missing here only logs. */
export const dispatchRules: Partial<Record<DispatchType, DispatchRule>> = Object.fromEntries(
  Object.entries(settingChanges).map(([type, change]) => [
    type,
    {
      documentKey: change.documentKey,
      setter: setterName(change.key),
      toOverlay: change.toOverlay,
      ...extraSteps[type as DispatchType],
    },
  ]),
);

// Announcements leave in the order of the changes: two quick steps of a
// slider must not reach the overlay last-first, whichever window query
// answers first.
let announcements: Promise<unknown> = Promise.resolve();

/** Tells the overlay window about a change, when the overlay window exists. */
export function emitToOverlay({
  dispatchType,
  newValue,
}: {
  dispatchType: DispatchType;
  newValue: unknown;
}): Promise<void> {
  const sent = announcements
    .catch(() => undefined)
    .then(async () => {
      const windows = await getAllWindows();
      if (!windows.some((w) => w.label === WindowLabel.Main)) return;
      await emitSettingChanged(dispatchType, newValue);
    });
  announcements = sent;
  return sent;
}

/**
 * Applies a user's setting change to the document, this window's store and the
 * overlay. The store and the announcement happen at once; the returned promise
 * tells whether the change reached the document (or the autostart facility),
 * so the page can say when it did not. A failed announcement surfaces as a
 * page error.
 */
export function handleSettingChange(type: DispatchType | string, value: unknown): Promise<boolean> {
  void logInfo(`Change setting, type: ${type}, value: ${String(value)}`);
  const rule = dispatchRules[type as DispatchType];
  if (!rule) return Promise.resolve(true);
  const written = rule.documentKey ? setSettings({ setKey: rule.documentKey, newValue: value }) : undefined;
  const applied = rule.beforeSetter?.(value);
  (useSettingsStore.getState()[rule.setter] as (v: unknown) => void)(value);
  rule.afterSetter?.(value);
  if (rule.toOverlay) void emitToOverlay({ dispatchType: type as DispatchType, newValue: value });
  const landing = [written, applied].filter((p): p is Promise<boolean> => p instanceof Promise);
  return Promise.all(landing).then((results) => results.every(Boolean));
}
