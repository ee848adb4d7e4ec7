// The companion record: days together, interactions, levels and
// achievements. Pure functions over the record; the store adapter applies
// them one at a time so overlapping updates never lose one another.

export type CompanionEvent = "open" | "click" | "headpat" | "petting" | "drag" | "feed" | "chat";

export interface CompanionLogEntry {
  t: string;
  e: string;
}

export interface CompanionStats {
  firstDay: string;
  days: number;
  lastDay: string;
  interactions: number;
  log: CompanionLogEntry[];
  counters?: Record<string, number>;
  todayDate?: string;
  todayCount?: number;
}

export interface LevelProgress {
  level: number;
  pct: number;
}

export interface Achievement {
  id: string;
  achieved: boolean;
  progress: number;
}

export const LOG_LIMIT = 300;
const BANDS = [0, 40, 150, 400, 800];
const INTERACTION_CAP = 500;

export const ACHIEVEMENTS: ReadonlyArray<{ id: string; goal: number; measure: (s: CompanionStats) => number }> = [
  { id: "days7", goal: 7, measure: (s) => s.days },
  { id: "days30", goal: 30, measure: (s) => s.days },
  { id: "days100", goal: 100, measure: (s) => s.days },
  { id: "inter100", goal: 100, measure: (s) => s.interactions },
  { id: "inter500", goal: 500, measure: (s) => s.interactions },
  { id: "feed10", goal: 10, measure: (s) => counter(s, "feed") },
  { id: "headpat20", goal: 20, measure: (s) => counter(s, "headpat") },
  { id: "petting10", goal: 10, measure: (s) => counter(s, "petting") },
];

function counter(s: CompanionStats, name: string): number {
  const c = s.counters;
  return c && Object.prototype.hasOwnProperty.call(c, name) ? c[name] : 0;
}

function pad(n: number, width = 2): string {
  return String(n).padStart(width, "0");
}

/** The local date as YYYY-MM-DD. */
export function localDayString(d: Date = new Date()): string {
  return `${pad(d.getFullYear(), 4)}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

export function defaultStats(today: string): CompanionStats {
  return { firstDay: today, days: 0, lastDay: "", interactions: 0, log: [] };
}

const count = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) && v >= 0 ? Math.floor(v) : 0);

/**
 * A stored value as a record. Without `firstDay` it is no record at all; a
 * record with missing or wrong-typed fields reads them as their defaults, so
 * nothing downstream ever computes with NaN.
 */
export function parseStats(stored: unknown, today: string): CompanionStats {
  if (!stored || typeof stored !== "object" || Array.isArray(stored)) return defaultStats(today);
  const o = stored as Record<string, unknown>;
  if (typeof o.firstDay !== "string" || o.firstDay === "") return defaultStats(today);
  const stats: CompanionStats = {
    firstDay: o.firstDay,
    days: count(o.days),
    lastDay: typeof o.lastDay === "string" ? o.lastDay : "",
    interactions: count(o.interactions),
    log: Array.isArray(o.log)
      ? o.log.filter((x): x is CompanionLogEntry => !!x && typeof x === "object" && typeof x.t === "string" && typeof x.e === "string")
      : [],
  };
  if (o.counters && typeof o.counters === "object" && !Array.isArray(o.counters)) {
    const counters: Record<string, number> = Object.create(null);
    for (const [k, v] of Object.entries(o.counters)) counters[k] = count(v);
    stats.counters = counters;
  }
  if (typeof o.todayDate === "string") stats.todayDate = o.todayDate;
  if (o.todayCount !== undefined) stats.todayCount = count(o.todayCount);
  return stats;
}

export function trimCompanionLog(stats: CompanionStats): void {
  if (stats.log.length > LOG_LIMIT) stats.log.splice(0, stats.log.length - LOG_LIMIT);
}

/** Counts the day once; returns whether it was new (the record changes only then). */
export function applyDailyOpen(stats: CompanionStats, today: string, nowIso: string): boolean {
  if (stats.lastDay === today) return false;
  stats.days += 1;
  stats.lastDay = today;
  stats.log.push({ t: nowIso, e: "open" });
  trimCompanionLog(stats);
  return true;
}

export function applyInteraction(stats: CompanionStats, event: CompanionEvent, today: string, nowIso: string): void {
  stats.interactions += 1;
  const counters = stats.counters ?? (Object.create(null) as Record<string, number>);
  counters[event] = counter({ ...stats, counters }, event) + 1;
  stats.counters = counters;
  if (stats.todayDate !== today) {
    stats.todayDate = today;
    stats.todayCount = 0;
  }
  stats.todayCount = (stats.todayCount ?? 0) + 1;
  stats.log.push({ t: nowIso, e: event });
  trimCompanionLog(stats);
}

export function todayInteractionCount(stats: CompanionStats, today: string): number {
  return stats.todayDate === today ? (stats.todayCount ?? 0) : 0;
}

function score(stats: CompanionStats): number {
  return stats.days * 10 + Math.min(stats.interactions, INTERACTION_CAP);
}

const roundHalfUp = (x: number) => Math.floor(x + 0.5);

export function companionLevel(stats: CompanionStats): number {
  const s = score(stats);
  let level = 1;
  for (let i = 1; i < BANDS.length; i++) if (s >= BANDS[i]) level = i + 1;
  return level;
}

export function levelProgress(stats: CompanionStats): LevelProgress {
  const level = companionLevel(stats);
  if (level === 5) return { level, pct: 100 };
  const lo = BANDS[level - 1];
  const hi = BANDS[level];
  const pct = roundHalfUp(((score(stats) - lo) / (hi - lo)) * 100);
  return { level, pct: Math.min(100, Math.max(0, pct)) };
}

export function getAchievements(stats: CompanionStats): Achievement[] {
  return ACHIEVEMENTS.map(({ id, goal, measure }) => {
    const value = measure(stats);
    return { id, achieved: value >= goal, progress: Math.min(100, roundHalfUp((value / goal) * 100)) };
  });
}

export interface StatsSnapshot {
  days: number;
  inter: number;
  level: number;
  pct: number;
  energy: number;
  water: number;
  snack: number;
}

export const feedKey = (kind: "water" | "snack", today: string) => `vlk_feed_${kind}_${today}`;

/** A stored feed count; anything but a finite non-negative number counts as 0. */
export function readFeedCount(text: string | null): number {
  if (text === null) return 0;
  const n = Number(text);
  return Number.isFinite(n) && n > 0 ? Math.floor(n) : 0;
}

export function statsSnapshot(stats: CompanionStats, today: string, water: number, snack: number): StatsSnapshot {
  const { level, pct } = levelProgress(stats);
  const energy = Math.min(100, 30 + (water + snack) * 10 + Math.min(todayInteractionCount(stats, today), 10));
  return { days: stats.days, inter: stats.interactions, level, pct, energy, water, snack };
}
