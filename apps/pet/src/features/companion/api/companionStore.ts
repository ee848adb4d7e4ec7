// The companion record in "companion.json". Every update is a read-modify-
// write of the whole record, so updates run one at a time through a queue:
// a burst of clicks, drags and feedings counts every one of them. Only the
// overlay's updates write; a record they cannot use is copied aside first.

import { logInfo } from "../../../lib/log";
import { combineConfigPath } from "../../../shell/commands";
import { exists, readFile, remove, writeFile } from "../../../shell/fs";
import { load, type Store } from "../../../shell/store";
import { holdsJsonObject, isIntactRecord, unreadableCopyName } from "../model/recordFile";
import { serialQueue } from "../model/schedule";
import {
  applyDailyOpen,
  applyInteraction,
  defaultStats,
  localDayString,
  parseStats,
  type CompanionEvent,
  type CompanionStats,
} from "../model/stats";

const FILE_NAME = "companion.json";
const KEY = "companion";

let opening: Promise<Store> | null = null;

/** The store on "companion.json", opened once and kept; a failed opening is tried again next time. */
export function getCompanionStore(): Promise<Store> {
  if (!opening) {
    opening = combineConfigPath(FILE_NAME).then((path) => load(path, { autoSave: false, defaults: {} }));
    opening.catch(() => (opening = null));
  }
  return opening;
}

/** The stored record, or the default record when there is none or the store cannot be read. */
export async function loadCompanionStats(): Promise<CompanionStats> {
  try {
    const store = await getCompanionStore();
    return parseStats(await store.get(KEY), localDayString());
  } catch {
    return defaultStats(localDayString());
  }
}

export async function saveCompanionStats(stats: CompanionStats): Promise<void> {
  try {
    const store = await getCompanionStore();
    await store.set(KEY, stats);
    await store.save();
  } catch {
    // the next update starts again from what the store holds
  }
}

/** Tries at most this many names for a kept copy before giving up on the update. */
const COPY_NAME_TRIES = 20;

/** Writes `bytes` beside the record under a name of its own; fails when it cannot. */
async function keepBeside(path: string, bytes: Uint8Array, why: string): Promise<void> {
  const now = new Date();
  for (let attempt = 0; attempt < COPY_NAME_TRIES; attempt++) {
    const copy = unreadableCopyName(path, now, attempt);
    if (await exists(copy)) continue;
    await writeFile(copy, bytes);
    void logInfo(`companion record ${why}: kept as ${copy.slice(copy.lastIndexOf(FILE_NAME))}; a new record starts`);
    return;
  }
  throw new Error("no free name for a copy of the companion record");
}

/**
 * The store for an update. A file the store cannot open because its bytes
 * are no JSON object (cut short, empty, `null`) would fail every update for
 * good: its bytes are kept beside it and the file goes, so the update starts
 * the default record. A store that fails for any other reason fails the update.
 */
async function storeForUpdate(): Promise<Store> {
  try {
    return await getCompanionStore();
  } catch (e) {
    const path = await combineConfigPath(FILE_NAME);
    const bytes = await readFile(path).catch(() => null);
    // The store says it cannot parse the file (its parser is stricter than the page's in places), or the bytes hold no JSON object.
    const unparsable = String(e).startsWith("cannot parse ") || (bytes !== null && !holdsJsonObject(bytes));
    if (!bytes || !unparsable) throw e;
    await keepBeside(path, bytes, "unreadable");
    await remove(path);
    return getCompanionStore();
  }
}

interface Update {
  data: CompanionStats;
  /** What the store held, when it was not a usable record as it stands. */
  damaged?: { stored: unknown };
}

async function readForUpdate(): Promise<Update> {
  const store = await storeForUpdate();
  const stored = await store.get(KEY);
  const data = parseStats(stored, localDayString());
  return isIntactRecord(stored) ? { data } : { data, damaged: { stored } };
}

/**
 * Saves an update. A stored record with wrong types is read with defaults in
 * its place, so its file is copied first (its bytes as they are; the stored
 * value when the file cannot be read): the update does not write without it.
 */
async function writeUpdate(update: Update): Promise<void> {
  if (update.damaged) {
    const path = await combineConfigPath(FILE_NAME);
    const bytes = await readFile(path).catch(() => new TextEncoder().encode(JSON.stringify({ [KEY]: update.damaged!.stored }, null, 2)));
    await keepBeside(path, bytes, "has fields of the wrong type");
  }
  await saveCompanionStats(update.data);
}

const queue = serialQueue();

/**
 * Counts the current day once; the record is written only on a new day. An
 * update reads the stored record itself: a store that cannot be read (other
 * than for its content) fails the update rather than overwriting the record
 * with the defaults.
 */
export function recordDailyOpen(): Promise<{ data: CompanionStats; firstOpenToday: boolean }> {
  return queue(async () => {
    const update = await readForUpdate();
    const now = new Date();
    const firstOpenToday = applyDailyOpen(update.data, localDayString(now), now.toISOString());
    if (firstOpenToday) await writeUpdate(update);
    return { data: update.data, firstOpenToday };
  });
}

/** Records one interaction; never fails. */
export function recordInteraction(event: CompanionEvent): Promise<void> {
  return queue(async () => {
    const update = await readForUpdate();
    const now = new Date();
    applyInteraction(update.data, event, localDayString(now), now.toISOString());
    await writeUpdate(update);
  }).catch(() => undefined);
}
