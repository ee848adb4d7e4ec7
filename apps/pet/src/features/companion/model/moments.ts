// The companion's calendar and clock moments as pure decisions. Every
// decision gets the clock, the random source and local storage passed in.

export interface KeyStore {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

/** One thing the sprite says: a translation key (or a literal text), its reaction and how long it stays. */
export interface Moment {
  key?: string;
  text?: string;
  params?: Record<string, string | number>;
  actions?: readonly string[];
  ms: number;
}

/** Whether the sprite may speak up now: mode "normal" and not busy. */
export interface Gate {
  normal: boolean;
  busy: boolean;
}
export const canAct = (g: Gate) => g.normal && !g.busy;

export const ACTIONS = {
  levelUp: ["celebrate", "cheer", "heart_hands", "tail_wag", "jump"],
  birthday: ["celebrate", "heart_hands", "cheer", "tail_wag", "jump"],
  anniversary: ["heart_hands", "comfort", "blow_kiss", "tail_wag"],
  reminder: ["wave", "nod", "drink_water", "tail_wag"],
  rain: ["peek", "comfort", "sit", "lie_down"],
  snow: ["play", "jump", "cheer", "tail_wag"],
  hot: ["drink_water", "sit", "yawn"],
  cold: ["comfort", "sit", "groom"],
  chime: ["wave", "nod", "tail_wag"],
  sleepLate: ["yawn", "stretch", "lie_down", "sit"],
} as const;

export const HOLIDAYS: Record<string, string> = {
  "01-01": "newyear",
  "02-14": "valentine",
  "06-01": "children",
  "12-25": "christmas",
};
export const MILESTONE_DAYS = [7, 30, 100, 365];

export const DAILY_CHECK_MS = 3_600_000;
export const DAILY_FIRST_MS = 15_000;
export const REMINDER_CHECK_MS = 60_000;
export const WEATHER_FIRST_MS = 20_000;
export const WEATHER_CHECK_MS = 30 * 60_000;
export const CLOCK_TICK_MS = 60_000;
export const TOGETHER_TICK_MS = 90_000;

const text = (v: unknown) => (typeof v === "string" ? v.trim() : "");

/** The settings fields the moments read; anything missing or wrong-typed reads as empty. */
export interface MomentSettings {
  nickname?: unknown;
  birthday?: unknown;
  anniversary?: unknown;
  customReminderText?: unknown;
  customReminderMins?: unknown;
  speakLines?: unknown;
  hourlyChime?: unknown;
  weatherCity?: unknown;
}

/** A "YYYY-MM-DD" or "MM-DD" setting matched on its month and day. */
export function matchesMonthDay(setting: unknown, monthDay: string): boolean {
  if (typeof setting !== "string") return false;
  const last = setting.slice(-5);
  return last !== "" && last === monthDay;
}

/** Once per day: true (and the key written first) only when the key is missing. */
function oncePerDay(store: KeyStore, key: string): boolean {
  if (store.getItem(key) !== null) return false;
  store.setItem(key, "1");
  return true;
}

export const dailyKey = (kind: string, today: string) => `vlk_daily_${kind}_${today}`;
export const weatherKey = (kind: string, today: string) => `vlk_weather_${kind}_${today}`;

/** The hourly check of birthday, anniversary, holidays and milestones, in that order. */
export function dailyEvents(settings: MomentSettings, today: string, dayCount: number, store: KeyStore, gate: Gate, brandName: string): Moment[] {
  if (!canAct(gate)) return [];
  const md = today.slice(5);
  const out: Moment[] = [];
  if (matchesMonthDay(settings.birthday, md) && oncePerDay(store, dailyKey("birthday", today))) {
    out.push({ key: "bubble.birthday", params: { name: text(settings.nickname) || brandName }, actions: ACTIONS.birthday, ms: 8000 });
  }
  if (matchesMonthDay(settings.anniversary, md) && oncePerDay(store, dailyKey("anniv", today))) {
    out.push({ key: "bubble.anniversary", actions: ACTIONS.anniversary, ms: 8000 });
  }
  const holiday = HOLIDAYS[md];
  if (holiday && oncePerDay(store, dailyKey("holiday", today))) out.push({ key: `bubble.holiday.${holiday}`, ms: 8000 });
  if (MILESTONE_DAYS.includes(dayCount) && oncePerDay(store, dailyKey("milestone", today))) {
    out.push({ key: "bubble.milestone", params: { n: dayCount }, ms: 8000 });
  }
  return out;
}

export interface ReminderState {
  due: number;
}

/** The minute check of the user's own reminder; returns its moment when due and allowed. */
export function reminderCheck(state: ReminderState, settings: MomentSettings, now: number, gate: Gate): Moment | null {
  const mins = typeof settings.customReminderMins === "number" && Number.isFinite(settings.customReminderMins) ? settings.customReminderMins : 0;
  const words = text(settings.customReminderText);
  if (!(mins > 0) || words === "") {
    state.due = 0;
    return null;
  }
  const interval = mins * 60_000;
  if (state.due === 0) {
    state.due = now + interval;
    return null;
  }
  if (now < state.due) return null;
  state.due = now + interval;
  return canAct(gate) ? { text: words, actions: ACTIONS.reminder, ms: 5000 } : null;
}

export interface WeatherAnswer {
  ok?: unknown;
  text?: unknown;
  temp?: unknown;
}

export function weatherPath(city: unknown): string {
  const c = text(city);
  return c ? `/sprite/weather?city=${encodeURIComponent(c)}` : "/sprite/weather";
}

/** The weather remarks for one answer, each at most once per day. */
export function weatherRemarks(answer: WeatherAnswer, today: string, store: KeyStore): Moment[] {
  const condition = answer.ok === true && typeof answer.text === "string" ? answer.text : "";
  const temp = typeof answer.temp === "number" ? answer.temp : typeof answer.temp === "string" && answer.temp.trim() !== "" ? Number(answer.temp) : NaN;
  const out: Moment[] = [];
  const remark = (kind: "rain" | "snow" | "hot" | "cold") => {
    if (oncePerDay(store, weatherKey(kind, today))) out.push({ key: `bubble.weather.${kind}`, actions: ACTIONS[kind], ms: 8000 });
  };
  if (condition.includes("雨")) remark("rain");
  else if (condition.includes("雪")) remark("snow");
  if (Number.isFinite(temp) && temp >= 35) remark("hot");
  else if (Number.isFinite(temp) && temp <= 0) remark("cold");
  return out;
}

export interface ClockState {
  /** The local hour last spent (date and hour), so one hour never chimes twice. */
  lastHour: string;
  lastLate: number;
}

const hourStamp = (d: Date) => `${d.getFullYear()}-${d.getMonth()}-${d.getDate()}-${d.getHours()}`;

/** The state at ready: the hour already under way is spent, so a start mid-hour does not chime. */
export const clockStateAt = (now: Date): ClockState => ({ lastHour: hourStamp(now), lastLate: 0 });

/**
 * The minute tick. The chime fires on the first tick of a new hour, however
 * late the timer runs; a quiet first tick spends that hour without a chime.
 */
export function clockTick(state: ClockState, now: Date, chimeOn: boolean, gate: Gate): Moment[] {
  const out: Moment[] = [];
  const stamp = hourStamp(now);
  const newHour = stamp !== state.lastHour;
  state.lastHour = stamp;
  if (!canAct(gate)) return out;
  if (newHour && chimeOn) out.push({ key: "bubble.chime", params: { h: now.getHours() }, actions: ACTIONS.chime, ms: 5000 });
  const minutes = now.getHours() * 60 + now.getMinutes();
  const t = now.getTime();
  if ((minutes >= 23 * 60 + 30 || minutes < 5 * 60) && t - state.lastLate > 3_600_000) {
    state.lastLate = t;
    out.push({ key: "bubble.sleepLate", actions: ACTIONS.sleepLate, ms: 5000 });
  }
  return out;
}

export type Facing = "left" | "right";

/** Two sprites close together may turn to each other. */
export function togetherTurn(mainX: number, secondX: number, random: () => number): { main: Facing; second: Facing } | null {
  const dx = secondX - mainX;
  if (!(Math.abs(dx) < 320) || !(random() < 0.5)) return null;
  return dx >= 0 ? { main: "right", second: "left" } : { main: "left", second: "right" };
}

export interface Announcement {
  delay: number;
  moment: Moment;
}

/** What the page announces after a ready; the level and invitation keys are written at once. */
export function readyAnnouncements(level: number, days: number, firstOpenToday: boolean, store: KeyStore, now: number): Announcement[] {
  const out: Announcement[] = [];
  if (firstOpenToday && days > 1) out.push({ delay: 8000, moment: { key: "bubble.days", params: { n: days }, ms: 5000 } });
  const lastLevel = Number(store.getItem("vlk_last_level") ?? "1");
  if (level > (Number.isFinite(lastLevel) ? lastLevel : 1)) {
    store.setItem("vlk_last_level", String(level));
    out.push({ delay: 20_000, moment: { key: "bubble.levelUp", params: { lv: level }, actions: ACTIONS.levelUp, ms: 8000 } });
  }
  if (level === 5) {
    const at = Number(store.getItem("vlk_invite_at") ?? "0");
    if (now - (Number.isFinite(at) ? at : 0) > 72 * 3_600_000) {
      store.setItem("vlk_invite_at", String(now));
      out.push({ delay: 45_000, moment: { key: "bubble.invite", ms: 8000 } });
    }
  }
  return out;
}
