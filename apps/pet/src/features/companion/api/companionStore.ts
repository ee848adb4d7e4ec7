// The companion record in "companion.json". Every update is a read-modify-
// write of the whole record, so updates run one at a time through a queue:
// a burst of clicks, drags and feedings counts every one of them.

import { combineConfigPath } from "../../../shell/commands";
import { load, type Store } from "../../../shell/store";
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

async function readStats(): Promise<CompanionStats> {
  const store = await getCompanionStore();
  return parseStats(await store.get(KEY), localDayString());
}

export async function loadCompanionStats(): Promise<CompanionStats> {
  try {
    return await readStats();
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

const queue = serialQueue();

/**
 * Counts the current day once; the record is written only on a new day. An
 * update reads the stored record itself: a store that cannot be read fails the
 * update rather than overwriting the record with the defaults.
 */
export function recordDailyOpen(): Promise<{ data: CompanionStats; firstOpenToday: boolean }> {
  return queue(async () => {
    const data = await readStats();
    const now = new Date();
    const firstOpenToday = applyDailyOpen(data, localDayString(now), now.toISOString());
    if (firstOpenToday) await saveCompanionStats(data);
    return { data, firstOpenToday };
  });
}

/** Records one interaction; never fails. */
export function recordInteraction(event: CompanionEvent): Promise<void> {
  return queue(async () => {
    const data = await readStats();
    const now = new Date();
    applyInteraction(data, event, localDayString(now), now.toISOString());
    await saveCompanionStats(data);
  }).catch(() => undefined);
}
