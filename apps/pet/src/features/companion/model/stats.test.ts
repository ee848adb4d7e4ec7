import { describe, expect, it } from "vitest";
import {
  applyDailyOpen,
  applyInteraction,
  defaultStats,
  getAchievements,
  levelProgress,
  localDayString,
  parseStats,
  readFeedCount,
  statsSnapshot,
  todayInteractionCount,
  type CompanionStats,
} from "./stats";

const TODAY = "2026-12-14";
const NOW = "2026-12-14T10:00:00.000Z";
const rec = (days: number, interactions: number, counters?: Record<string, number>): CompanionStats => ({
  ...defaultStats("2026-01-01"),
  days,
  interactions,
  counters,
});

describe("levels", () => {
  it.each([
    [0, 0, 1, 0],
    [4, 0, 2, 0],
    [0, 500, 4, 25],
    [0, 5000, 4, 25],
    [30, 500, 5, 100],
    [29, 600, 4, 98],
    [1, 10, 1, 50],
  ])("%i days, %i interactions → Lv%i %i%%", (days, inter, level, pct) => {
    expect(levelProgress(rec(days, inter))).toEqual({ level, pct });
  });
});

describe("achievements", () => {
  it("counters absent: nothing earned; 3 days is 43 % of a week", () => {
    const a = getAchievements(rec(3, 0));
    expect(a.map((x) => x.id)).toEqual(["days7", "days30", "days100", "inter100", "inter500", "feed10", "headpat20", "petting10"]);
    expect(a[0]).toEqual({ id: "days7", achieved: false, progress: 43 });
    expect(a.slice(5).every((x) => x.progress === 0 && !x.achieved)).toBe(true);
  });
  it("caps progress at 100", () => {
    expect(getAchievements(rec(0, 0, { feed: 25 }))[5]).toEqual({ id: "feed10", achieved: true, progress: 100 });
  });
});

describe("record updates", () => {
  it("counts a day once", () => {
    const s = defaultStats(TODAY);
    expect(applyDailyOpen(s, TODAY, NOW)).toBe(true);
    expect(applyDailyOpen(s, TODAY, NOW)).toBe(false);
    expect(s).toMatchObject({ days: 1, lastDay: TODAY, log: [{ t: NOW, e: "open" }] });
  });

  it("keeps the last 300 log entries", () => {
    const s = defaultStats(TODAY);
    for (let i = 0; i < 301; i++) applyInteraction(s, "click", TODAY, `t${i}`);
    expect(s.log).toHaveLength(300);
    expect(s.log[0].t).toBe("t1");
  });

  it("starts today's count afresh on a new day", () => {
    const s = defaultStats(TODAY);
    applyInteraction(s, "click", "2026-12-13", NOW);
    applyInteraction(s, "click", "2026-12-13", NOW);
    expect(todayInteractionCount(s, TODAY)).toBe(0);
    applyInteraction(s, "feed", TODAY, NOW);
    expect(s.todayCount).toBe(1);
    expect(s.counters?.click).toBe(2);
    expect(s.interactions).toBe(3);
  });

  it.each([
    ["no record", null],
    ["no firstDay", { days: 5 }],
    ["an array", []],
  ])("%s reads as the default record", (_n, stored) => {
    expect(parseStats(stored, TODAY)).toEqual(defaultStats(TODAY));
  });

  it("wrong-typed fields read as defaults, never NaN", () => {
    const s = parseStats({ firstDay: "2026-01-01", days: "7", interactions: null, log: "x", counters: { feed: "2", constructor: 1 }, todayCount: -3 }, TODAY);
    expect(s).toMatchObject({ days: 0, interactions: 0, log: [], todayCount: 0 });
    expect(s.counters?.feed).toBe(0);
    applyInteraction(s, "feed", TODAY, NOW);
    expect(levelProgress(s)).toEqual({ level: 1, pct: 3 });
  });

  it("a name like constructor is just a counter", () => {
    const s = defaultStats(TODAY);
    applyInteraction(s, "constructor" as never, TODAY, NOW);
    expect(s.counters?.constructor).toBe(1);
  });
});

describe("stats snapshot", () => {
  it.each([
    [0, 0, 0, 30],
    [3, 3, 12, 100],
    [2, 1, 4, 64],
  ])("water %i snack %i interactions %i → energy %i", (water, snack, inter, energy) => {
    const s = defaultStats(TODAY);
    for (let i = 0; i < inter; i++) applyInteraction(s, "click", TODAY, NOW);
    expect(statsSnapshot(s, TODAY, water, snack).energy).toBe(energy);
  });

  it.each([
    [null, 0],
    ["2", 2],
    ["NaN", 0],
    ["-1", 0],
    ["abc", 0],
  ])("feed count %j → %i", (text, n) => {
    expect(readFeedCount(text)).toBe(n);
  });

  it("day strings are local and zero-padded", () => {
    expect(localDayString(new Date(2026, 0, 5, 23, 59))).toBe("2026-01-05");
  });
});
