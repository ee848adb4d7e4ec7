import { combineConfigPath } from "../../../shell/commands";
import { exists, readTextFile } from "../../../shell/fs";
import { load } from "../../../shell/store";
import { logError } from "../../../lib/log";

export const SETTINGS_FILE = "settings.json";
const SECTION = "app";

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
  const path = await combineConfigPath(configName);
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

async function writeOneKey({
  configName = SETTINGS_FILE,
  key = SECTION,
  setKey,
  newValue,
}: SetSettingsOptions): Promise<boolean> {
  let section: unknown;
  try {
    section = await getSettings({ configName, key, withErrorDialog: false });
  } catch (e) {
    void logError(`setSettings: read ${configName} failed, abort write: ${String(e)}`);
    return false;
  }
  const next: Record<string, unknown> =
    section !== null && typeof section === "object" && !Array.isArray(section) ? { ...section } : {};
  next[setKey] = newValue;
  try {
    const path = await combineConfigPath(configName);
    const store = await load(path, { autoSave: false, defaults: {} });
    await store.set(key, next);
    await store.save();
    return true;
  } catch (e) {
    void logError(`setSettings: write ${configName}.${setKey} failed: ${String(e)}`);
    return false;
  }
}

/**
 * Writes one key of a settings file in the background. The returned promise
 * settles (never rejects) once this write is done, with whether it was
 * written; callers that must have the value on disk before they announce a
 * change wait for it, others ignore it.
 */
export function setSettings(options: SetSettingsOptions): Promise<boolean> {
  const configName = options.configName ?? SETTINGS_FILE;
  const previous = writeQueues.get(configName) ?? Promise.resolve();
  let written = false;
  const done = previous.then(() =>
    withFileLock(configName, async () => {
      written = await writeOneKey(options);
    }),
  );
  writeQueues.set(configName, done);
  return done.then(() => written);
}
