// The calendar and clock moments of a ready overlay: hourly daily events,
// the minute reminder check, the half-hourly weather, the clock tick and the
// two sprites' greeting.

import {
  CLOCK_TICK_MS,
  clockStateAt,
  clockTick,
  canAct,
  DAILY_CHECK_MS,
  DAILY_FIRST_MS,
  dailyEvents,
  REMINDER_CHECK_MS,
  reminderCheck,
  TOGETHER_TICK_MS,
  togetherTurn,
  WEATHER_CHECK_MS,
  WEATHER_FIRST_MS,
  weatherPath,
  weatherRemarks,
  type Facing,
  type Gate,
  type KeyStore,
  type Moment,
  type MomentSettings,
  type WeatherAnswer,
} from "./moments";
import { startChain, type Stop, type Timers } from "./schedule";
import { localDayString } from "./stats";

export interface MomentPorts {
  timers: Timers;
  random: () => number;
  gate: () => Gate;
  store: KeyStore;
  /** The day count taken at ready (known once the daily open has been recorded). */
  dayCount: () => number;
  brandName: string;
  settings: () => Promise<MomentSettings>;
  /** Remembers the nickname, read-aloud and chime switches from each reminder check. */
  remember: (s: { nickname: string; speakLines: boolean; hourlyChime: boolean }) => void;
  weather: (path: string) => Promise<WeatherAnswer>;
  say: (moment: Moment) => void;
  /** The two sprites' feet, when a second sprite is on the desktop. */
  pair: () => { mainX: number; secondX: number; face: (main: Facing, second: Facing) => void } | null;
}

export function startMoments(p: MomentPorts): Stop {
  const now = () => new Date(p.timers.now());
  const reminder = { due: 0 };
  const clock = clockStateAt(now());
  let chimeOn = false;
  const sayAll = (ms: Moment[]) => ms.forEach(p.say);
  const stops: Stop[] = [
    startChain(p.timers, DAILY_FIRST_MS, DAILY_CHECK_MS, async () => {
      const s = await p.settings();
      sayAll(dailyEvents(s, localDayString(now()), p.dayCount(), p.store, p.gate(), p.brandName));
    }),
    startChain(p.timers, 0, REMINDER_CHECK_MS, async () => {
      const s = await p.settings();
      chimeOn = s.hourlyChime === true;
      p.remember({ nickname: typeof s.nickname === "string" ? s.nickname.trim() : "", speakLines: s.speakLines === true, hourlyChime: chimeOn });
      const m = reminderCheck(reminder, s, p.timers.now(), p.gate());
      if (m) p.say(m);
    }),
    startChain(p.timers, WEATHER_FIRST_MS, WEATHER_CHECK_MS, async () => {
      const s = await p.settings();
      if (!canAct(p.gate())) return;
      sayAll(weatherRemarks(await p.weather(weatherPath(s.weatherCity)), localDayString(now()), p.store));
    }),
    startChain(p.timers, CLOCK_TICK_MS, CLOCK_TICK_MS, () => sayAll(clockTick(clock, now(), chimeOn, p.gate()))),
    startChain(p.timers, TOGETHER_TICK_MS, TOGETHER_TICK_MS, () => {
      const pair = p.pair();
      if (!pair || !canAct(p.gate())) return;
      const turn = togetherTurn(pair.mainX, pair.secondX, p.random);
      if (!turn) return;
      pair.face(turn.main, turn.second);
      p.say({ key: "bubble.together", ms: 5000 });
    }),
  ];
  return () => stops.forEach((s) => s());
}
