// The desktop-awareness polls: three chains that keep the busy flag current
// and let the sprite react to music, load and a low battery.

import {
  BATTERY_POLL_MS,
  batteryPoll,
  FULLSCREEN_POLL_MS,
  freshAwareness,
  isBusy,
  signalsPoll,
  SIGNALS_POLL_MS,
  type Signals,
} from "./awareness";
import type { Moment } from "./moments";
import { startChain, type Stop, type Timers } from "./schedule";

export interface WatchPorts {
  timers: Timers;
  random: () => number;
  isNormal: () => boolean;
  isFullscreen: () => Promise<boolean>;
  systemSignals: () => Promise<Signals>;
  battery: () => Promise<{ percent?: number | null; charging?: boolean }>;
  setBusy: (busy: boolean) => void;
  /** Each full-screen answer, so the sprite can hold still behind such an application. */
  setFullscreen: (fullscreen: boolean) => void;
  /** Plays the first action the sprite has; false when the controller refuses. */
  playAdhoc: (actions: readonly string[], factor: number) => boolean;
  /** A reaction and its bubble. */
  say: (moment: Moment) => void;
}

export function startWatch(p: WatchPorts): Stop {
  const state = freshAwareness();
  const stops = [
    startChain(p.timers, 0, FULLSCREEN_POLL_MS, async () => {
      state.fullscreen = (await p.isFullscreen()) === true;
      p.setFullscreen(state.fullscreen);
      p.setBusy(isBusy(state));
    }),
    startChain(p.timers, 0, SIGNALS_POLL_MS, async () => {
      const sig = await p.systemSignals();
      const reactions = signalsPoll(state, sig ?? {}, p.timers.now(), p.isNormal(), p.random);
      p.setBusy(isBusy(state));
      for (const r of reactions) {
        if (r.kind === "music") {
          if (!p.playAdhoc(["dance"], r.danceFactor)) p.playAdhoc(r.moment.actions ?? [], 2);
          p.say({ ...r.moment, actions: undefined });
        } else p.say(r.moment);
      }
    }),
    startChain(p.timers, 0, BATTERY_POLL_MS, async () => {
      const m = batteryPoll(state, (await p.battery()) ?? {}, p.timers.now(), p.isNormal());
      if (m) p.say(m);
    }),
  ];
  return () => stops.forEach((s) => s());
}
