import { describe, expect, it } from "vitest";
import { FakeTimers } from "../../../test/fakeTimers";
import { startWatch, type WatchPorts } from "./watch";
import type { Signals } from "./awareness";

const T0 = Date.UTC(2026, 11, 14, 12);

function setup(over: { fullscreen?: boolean; signals?: Signals; failing?: boolean } = {}) {
  const timers = new FakeTimers(T0);
  const world = { fullscreen: over.fullscreen ?? false, signals: over.signals ?? {}, normal: true, refuseDance: false };
  const busy: boolean[] = [];
  const fullscreen: Array<[number, boolean]> = [];
  const said: string[] = [];
  const played: Array<[string, number]> = [];
  const ports: WatchPorts = {
    timers,
    random: () => 0,
    isNormal: () => world.normal,
    isFullscreen: async () => {
      if (over.failing) throw new Error("no display");
      return world.fullscreen;
    },
    systemSignals: async () => world.signals,
    battery: async () => ({ percent: 50, charging: false }),
    setBusy: (b) => busy.push(b),
    setFullscreen: (f) => fullscreen.push([timers.now() - T0, f]),
    playAdhoc: (actions, factor) => {
      if (world.refuseDance && actions[0] === "dance") return false;
      played.push([actions[0], factor]);
      return true;
    },
    say: (m) => said.push(m.key!),
  };
  const stop = startWatch(ports);
  return { timers, world, busy, fullscreen, said, played, stop };
}

describe("desktop awareness polls", () => {
  it("a full-screen window makes the sprite busy and silences every reaction until it is gone", async () => {
    const w = setup({ fullscreen: true, signals: { memPercent: 99, musicAppRunning: true } });
    await w.timers.advance(60_000);
    expect(w.busy.every((b) => b)).toBe(true);
    expect(w.said).toEqual([]);
    w.world.fullscreen = false;
    await w.timers.advance(15_000);
    expect(w.busy.at(-1)).toBe(false);
    expect(w.said).toContain("bubble.memHigh");
  });

  it("each full-screen answer reaches the overlay, so the sprite stills and resumes within one poll", async () => {
    const w = setup();
    // The window in front fills the screen from 5 s to 20 s.
    const changes = new Map([
      [5_000, true],
      [20_000, false],
    ]);
    for (let t = 0; t < 39_000; t += 1_000) {
      if (changes.has(t)) w.world.fullscreen = changes.get(t)!;
      await w.timers.advance(1_000);
    }
    expect(w.fullscreen).toEqual([
      [0, false],
      [8_000, true],
      [16_000, true],
      [24_000, false],
      [32_000, false],
    ]);
  });

  it("a failed full-screen answer keeps the flag as it was", async () => {
    const w = setup({ failing: true, signals: { foregroundProcess: "zoom" } });
    await w.timers.advance(16_000);
    expect(w.busy.at(-1)).toBe(true);
    w.world.signals = { foregroundProcess: "gedit" };
    await w.timers.advance(15_000);
    expect(w.busy.at(-1)).toBe(false);
  });

  it("music dances, or plays the second list at factor 2 when dancing is refused", async () => {
    const w = setup({ signals: { musicAppRunning: true } });
    await w.timers.advance(1);
    w.world.refuseDance = true;
    await w.timers.advance(45_000);
    expect(w.played.slice(0, 2)).toEqual([["dance", 2], ["play", 2]]);
    expect(w.said[0]).toBe("bubble.music.0");
  });

  it("stopping ends every poll", async () => {
    const w = setup();
    await w.timers.advance(1);
    w.stop();
    expect(w.timers.pending).toBe(0);
  });
});
