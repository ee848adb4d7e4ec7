import { describe, expect, it } from "vitest";
import {
  clockStateAt,
  clockTick,
  dailyEvents,
  readyAnnouncements,
  reminderCheck,
  togetherTurn,
  weatherPath,
  weatherRemarks,
  type KeyStore,
  type MomentSettings,
} from "./moments";

const memStore = (init: Record<string, string> = {}): KeyStore & { data: Record<string, string> } => {
  const data = { ...init };
  return { data, getItem: (k) => (k in data ? data[k] : null), setItem: (k, v) => void (data[k] = v) };
};
const open = { normal: true, busy: false };
const keysOf = (ms: { key?: string }[]) => ms.map((m) => m.key);

describe("daily events", () => {
  it.each<[string, string, MomentSettings, number, string[]]>([
    ["birthday as MM-DD", "2026-03-14", { birthday: "03-14", nickname: " Ann " }, 3, ["bubble.birthday"]],
    ["birthday with the year", "2026-03-14", { birthday: "1990-03-14" }, 3, ["bubble.birthday"]],
    ["empty birthday", "2026-03-14", { birthday: "" }, 3, []],
    ["anniversary", "2026-08-02", { anniversary: "2024-08-02" }, 3, ["bubble.anniversary"]],
    ["new year", "2027-01-01", {}, 3, ["bubble.holiday.newyear"]],
    ["valentine", "2026-02-14", {}, 3, ["bubble.holiday.valentine"]],
    ["children's day", "2026-06-01", {}, 3, ["bubble.holiday.children"]],
    ["christmas", "2026-12-25", {}, 3, ["bubble.holiday.christmas"]],
    ["7-day milestone", "2026-05-05", {}, 7, ["bubble.milestone"]],
    ["30-day milestone", "2026-05-05", {}, 30, ["bubble.milestone"]],
    ["100-day milestone", "2026-05-05", {}, 100, ["bubble.milestone"]],
    ["365-day milestone", "2026-05-05", {}, 365, ["bubble.milestone"]],
    ["no milestone at day 8", "2026-05-05", {}, 8, []],
    ["birthday on christmas: both, holiday last", "2026-12-25", { birthday: "12-25" }, 3, ["bubble.birthday", "bubble.holiday.christmas"]],
    ["wrong-typed settings", "2026-12-24", { birthday: 1224 as unknown as string }, 3, []],
  ])("%s", (_name, today, settings, days, expected) => {
    const store = memStore();
    expect(keysOf(dailyEvents(settings, today, days, store, open, "Velkamo"))).toEqual(expected);
    // at most once a day: the second check of the day says nothing
    expect(dailyEvents(settings, today, days, store, open, "Velkamo")).toEqual([]);
  });

  it("names the user, or the product without a nickname", () => {
    const [withNick] = dailyEvents({ birthday: "03-14", nickname: " Ann " }, "2026-03-14", 1, memStore(), open, "Velkamo");
    const [without] = dailyEvents({ birthday: "03-14" }, "2026-03-14", 1, memStore(), open, "Velkamo");
    expect([withNick.params, without.params]).toEqual([{ name: "Ann" }, { name: "Velkamo" }]);
  });

  it("a quiet morning writes no key, so the holiday comes at a later check that day", () => {
    const store = memStore();
    expect(dailyEvents({}, "2026-12-25", 3, store, { normal: false, busy: false }, "V")).toEqual([]);
    expect(dailyEvents({}, "2026-12-25", 3, store, { normal: true, busy: true }, "V")).toEqual([]);
    expect(store.data).toEqual({});
    expect(keysOf(dailyEvents({}, "2026-12-25", 3, store, open, "V"))).toEqual(["bubble.holiday.christmas"]);
    expect(store.data).toEqual({ "vlk_daily_holiday_2026-12-25": "1" });
  });
});

describe("custom reminder", () => {
  const MIN = 60_000;
  it("comes one full interval after it is first seen, then every interval", () => {
    const state = { due: 0 };
    const s = { customReminderMins: 30, customReminderText: "  Stand up  " };
    const shown: number[] = [];
    for (let t = 0; t <= 95 * MIN; t += MIN) if (reminderCheck(state, s, t, open)) shown.push(t / MIN);
    expect(shown).toEqual([30, 60, 90]);
    expect(reminderCheck({ due: 1 }, s, 2, open)?.text).toBe("Stand up");
  });

  it.each<[string, MomentSettings]>([
    ["interval 0", { customReminderMins: 0, customReminderText: "x" }],
    ["empty text", { customReminderMins: 30, customReminderText: "  " }],
    ["interval not a number", { customReminderMins: "30" as unknown as number, customReminderText: "x" }],
    ["missing", {}],
  ])("never comes with %s, and drops the due time", (_n, s) => {
    const state = { due: 5 };
    for (let t = 0; t < 100 * MIN; t += MIN) expect(reminderCheck(state, s, t, open)).toBeNull();
    expect(state.due).toBe(0);
  });

  it("a reminder due while quiet is spent without a bubble", () => {
    const state = { due: 0 };
    const s = { customReminderMins: 10, customReminderText: "Drink" };
    reminderCheck(state, s, 0, open);
    expect(reminderCheck(state, s, 10 * MIN, { normal: true, busy: true })).toBeNull();
    expect(state.due).toBe(20 * MIN);
    expect(reminderCheck(state, s, 20 * MIN, open)?.text).toBe("Drink");
  });
});

describe("weather", () => {
  it.each([
    ["rain and snow give rain only", { ok: true, text: "雨夹雪", temp: 5 }, ["bubble.weather.rain"]],
    ["snow", { ok: true, text: "小雪", temp: 1 }, ["bubble.weather.snow"]],
    ["35 degrees is hot", { ok: true, text: "晴", temp: 35 }, ["bubble.weather.hot"]],
    ["34.9 says nothing", { ok: true, text: "晴", temp: 34.9 }, []],
    ["0 is cold", { ok: true, text: "", temp: 0 }, ["bubble.weather.cold"]],
    ["ok false still reads the temperature", { ok: false, text: "雨", temp: -3 }, ["bubble.weather.cold"]],
    ["rain and heat together", { ok: true, text: "雷阵雨", temp: 36 }, ["bubble.weather.rain", "bubble.weather.hot"]],
    ["no temperature", { ok: true, text: "晴", temp: null }, []],
  ])("%s", (_n, answer, expected) => {
    const store = memStore();
    expect(keysOf(weatherRemarks(answer, "2026-07-01", store))).toEqual(expected);
    expect(weatherRemarks(answer, "2026-07-01", store)).toEqual([]);
  });

  it.each([
    ["", "/sprite/weather"],
    ["  ", "/sprite/weather"],
    [" 北京 ", "/sprite/weather?city=%E5%8C%97%E4%BA%AC"],
  ])("city %j → %s", (city, path) => expect(weatherPath(city)).toBe(path));
});

describe("clock", () => {
  const at = (h: number, m: number, s = 0, day = 14) => new Date(2026, 11, day, h, m, s);

  it("chimes once on the first tick of each new hour even when the timer runs late", () => {
    const state = clockStateAt(at(13, 37));
    const ticks = [at(13, 59, 30), at(14, 2, 10), at(14, 3, 10), at(14, 59, 59), at(16, 20), at(16, 21)];
    const chimes = ticks.map((d) => clockTick(state, d, true, open).find((m) => m.key === "bubble.chime")?.params?.h ?? null);
    expect(chimes).toEqual([null, 14, null, null, 16, null]);
  });

  it("does not chime for the hour already under way at ready, nor with the switch off", () => {
    const state = clockStateAt(at(9, 0, 5));
    expect(clockTick(state, at(9, 1, 5), true, open)).toEqual([]);
    expect(clockTick(state, at(10, 0, 5), false, open)).toEqual([]);
  });

  it("a quiet first tick spends its hour", () => {
    const state = clockStateAt(at(9, 30));
    expect(clockTick(state, at(10, 0, 30), true, { normal: true, busy: true })).toEqual([]);
    expect(clockTick(state, at(10, 1, 30), true, open)).toEqual([]);
  });

  it.each([
    [23, 29, false],
    [23, 30, true],
    [2, 0, true],
    [4, 59, true],
    [5, 0, false],
  ])("late-night remark at %i:%i → %s", (h, m, expected) => {
    const state = clockStateAt(at(h, m));
    expect(clockTick(state, at(h, m, 30), false, open).some((x) => x.key === "bubble.sleepLate")).toBe(expected);
  });

  it("the late-night remark comes at most once an hour, after the chime in the same tick", () => {
    const state = clockStateAt(at(23, 45));
    expect(keysOf(clockTick(state, at(0, 0, 20, 15), true, open))).toEqual(["bubble.chime", "bubble.sleepLate"]);
    expect(clockTick(state, at(0, 59, 20, 15), true, open)).toEqual([]);
    expect(keysOf(clockTick(state, at(1, 0, 21, 15), false, open))).toEqual(["bubble.sleepLate"]);
  });
});

describe("two sprites", () => {
  it.each([
    [100, 419, 0.1, { main: "right", second: "left" }],
    [419, 100, 0.1, { main: "left", second: "right" }],
    [100, 420, 0.1, null],
    [100, 200, 0.5, null],
  ])("main %i, second %i, random %f", (a, b, r, expected) => expect(togetherTurn(a, b, () => r)).toEqual(expected));
});

describe("announcements at ready", () => {
  const DAY = 86_400_000;
  it.each([
    ["first day", 1, 1, true, {}, [], {}],
    ["second ready of the day", 1, 5, false, {}, [], {}],
    ["a new day", 1, 5, true, {}, ["bubble.days"], {}],
    ["level up from 2 to 3", 3, 20, false, { vlk_last_level: "2" }, ["bubble.levelUp"], { vlk_last_level: "3" }],
    ["same level", 3, 20, false, { vlk_last_level: "3" }, [], { vlk_last_level: "3" }],
    ["level 5 invites after three days", 5, 90, false, { vlk_last_level: "5", vlk_invite_at: String(10 * DAY - 73 * 3_600_000) }, ["bubble.invite"], { vlk_invite_at: String(10 * DAY) }],
    ["level 5 within three days", 5, 90, false, { vlk_last_level: "5", vlk_invite_at: String(8 * DAY) }, [], {}],
    ["level 4 never invites", 4, 60, false, { vlk_last_level: "4" }, [], {}],
  ])("%s", (_n, level, days, first, init, expected, written) => {
    const store = memStore(init as Record<string, string>);
    const out = readyAnnouncements(level, days, first, store, 10 * DAY);
    expect(keysOf(out.map((a) => a.moment))).toEqual(expected);
    expect(store.data).toMatchObject(written);
  });

  it("waits 8, 20 and 45 seconds", () => {
    const out = readyAnnouncements(5, 80, true, memStore(), 10 * 86_400_000);
    expect(out.map((a) => [a.moment.key, a.delay, a.moment.ms])).toEqual([
      ["bubble.days", 8000, 5000],
      ["bubble.levelUp", 20_000, 8000],
      ["bubble.invite", 45_000, 8000],
    ]);
  });
});
