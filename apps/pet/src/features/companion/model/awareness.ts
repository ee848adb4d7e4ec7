// Desktop awareness: what makes the sprite busy, and when the system's load,
// music and battery make it react.

import type { Moment } from "./moments";

export const MEETING_PROCESS_NAMES = ["zoom", "teams", "wemeet", "tencentmeeting", "voovmeeting", "webex", "skype", "feishumeeting"];

export const FULLSCREEN_POLL_MS = 8_000;
export const SIGNALS_POLL_MS = 15_000;
export const BATTERY_POLL_MS = 60_000;

export const isMeetingProcess = (name: string | null | undefined) => {
  const n = name ?? "";
  return MEETING_PROCESS_NAMES.some((m) => n.includes(m));
};

export interface AwarenessState {
  fullscreen: boolean;
  meeting: boolean;
  nextMusic: number;
  lastMem: number;
  lastCpu: number;
  lastBattery: number;
}

export const freshAwareness = (): AwarenessState => ({ fullscreen: false, meeting: false, nextMusic: 0, lastMem: 0, lastCpu: 0, lastBattery: 0 });
export const isBusy = (s: AwarenessState) => s.fullscreen || s.meeting;

export const MUSIC_ACTIONS = ["play", "zoomies", "tail_wag", "cheer", "clap"] as const;
export const MEM_ACTIONS = ["cheer", "clap", "alert", "tail_wag", "jump"] as const;
export const CPU_ACTIONS = ["cheer", "clap", "alert", "tail_wag"] as const;
export const BATTERY_ACTIONS = ["yawn", "lie_down", "sit", "think"] as const;

export interface Signals {
  memPercent?: number | null;
  cpuPercent?: number | null;
  musicAppRunning?: boolean;
  foregroundProcess?: string | null;
}

export type SignalReaction =
  | { kind: "music"; danceFactor: number; moment: Moment }
  | { kind: "load"; moment: Moment };

const QUARTER_HOUR = 15 * 60_000;
const num = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

/** One signals poll: updates the meeting flag and returns the reactions to play, in order. */
export function signalsPoll(state: AwarenessState, sig: Signals, now: number, normal: boolean, random: () => number): SignalReaction[] {
  state.meeting = isMeetingProcess(sig.foregroundProcess);
  if (!normal || isBusy(state)) return [];
  const out: SignalReaction[] = [];
  if (sig.musicAppRunning === true && now >= state.nextMusic) {
    state.nextMusic = now + 20_000 + random() * 25_000;
    const danceFactor = 2 + (random() < 0.5 ? 0 : 1);
    const line = Math.min(2, Math.floor(random() * 3));
    out.push({ kind: "music", danceFactor, moment: { key: `bubble.music.${line}`, actions: MUSIC_ACTIONS, ms: 5000 } });
  }
  if (num(sig.memPercent) && sig.memPercent >= 85 && now - state.lastMem > QUARTER_HOUR) {
    state.lastMem = now;
    out.push({ kind: "load", moment: { key: "bubble.memHigh", actions: MEM_ACTIONS, ms: 5000 } });
  }
  if (num(sig.cpuPercent) && sig.cpuPercent >= 90 && now - state.lastCpu > QUARTER_HOUR) {
    state.lastCpu = now;
    out.push({ kind: "load", moment: { key: "bubble.cpuHigh", actions: CPU_ACTIONS, ms: 5000 } });
  }
  return out;
}

/** One battery poll: the low-battery remark when due. */
export function batteryPoll(state: AwarenessState, bat: { percent?: number | null; charging?: boolean }, now: number, normal: boolean): Moment | null {
  if (!num(bat.percent) || bat.percent > 20 || bat.charging !== false) return null;
  if (now - state.lastBattery <= 30 * 60_000 || !normal || isBusy(state)) return null;
  state.lastBattery = now;
  return { key: "bubble.lowBattery", actions: BATTERY_ACTIONS, ms: 5000 };
}
