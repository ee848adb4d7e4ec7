// @vitest-environment node
import { FakeTimers } from "../../../test/fakeTimers";
import {
  ClipWatchdog,
  type ClipSample,
  END_STALL_MS,
  freshWatch,
  judge,
  MAX_RESTARTS,
  STALL_MS,
  WATCH_INTERVAL_MS,
  type WatchState,
} from "./clipWatchdog";

const at = (position: number, clip = 1, duration = 2): ClipSample => ({ clip, position, duration });

describe("judge: when a shown clip counts as stalled", () => {
  const base = (sample: ClipSample, movedAt = 0, restarts = 0): WatchState => ({ base: sample, movedAt, restarts });

  it.each<[string, WatchState, ClipSample | null, number, string]>([
    ["the position moved", base(at(0.4)), at(1.4), 10_000, "playing"],
    ["the seek back of the page's own loop", base(at(1.99)), at(0), 10_000, "playing"],
    ["mid-clip, still for less than the limit", base(at(0.8)), at(0.8), STALL_MS - 1, "playing"],
    ["mid-clip, still for the limit", base(at(0.8)), at(0.8), STALL_MS, "restart"],
    // The end the player dropped: a frame short of the duration, no `ended`.
    ["a frame short of its end, for the shorter limit", base(at(1.9997)), at(1.9997), END_STALL_MS, "restart"],
    ["at its end, not yet for that long", base(at(2)), at(2), END_STALL_MS - 1, "playing"],
    ["still, but the duration is unknown (mid-clip limit)", base(at(0, 1, NaN)), at(0, 1, NaN), END_STALL_MS, "playing"],
    ["another element shows the clip now", base(at(1.5, 1)), at(1.5, 2), 60_000, "playing"],
    ["no clip shown", base(at(1.5)), null, 60_000, "playing"],
    ["first reading of a clip", freshWatch(0), at(1.5), 60_000, "playing"],
    ["each restart that did not help doubles the wait (1)", base(at(0.8), 0, 1), at(0.8), 2 * STALL_MS - 1, "playing"],
    ["each restart that did not help doubles the wait (2)", base(at(0.8), 0, 2), at(0.8), 4 * STALL_MS, "restart"],
    ["after the last allowed restart it gives up", base(at(0.8), 0, MAX_RESTARTS), at(0.8), 1e9, "give-up"],
  ])("%s", (_, state, sample, now, verdict) => {
    expect(judge(state, sample, now).verdict).toBe(verdict);
  });

  it("counts restarts until the position moves again, and only then forgets them", () => {
    let s = base(at(0.8), 0, 2);
    ({ state: s } = judge(s, at(0.8), 4 * STALL_MS));
    expect(s).toEqual({ base: null, movedAt: 4 * STALL_MS, restarts: 3 });
    // The fresh element's first reading is its base, not progress.
    ({ state: s } = judge(s, at(0.1, 2), 4 * STALL_MS + 1000));
    expect(s.restarts).toBe(3);
    ({ state: s } = judge(s, at(0.9, 2), 4 * STALL_MS + 2000));
    expect(s.restarts).toBe(0);
  });
});

/** A clip the tests move by hand, and what the watchdog asked of it. */
function fakeClip() {
  const clip = {
    shown: at(0) as ClipSample | null,
    restarts: 0,
    gaveUp: 0,
    /** What a restart does: by default a fresh element that plays. */
    onRestart: () => {
      clip.shown = at(0, (clip.shown?.clip ?? 0) + 1);
    },
    sample: () => clip.shown,
    restart: () => {
      clip.restarts++;
      clip.onRestart();
    },
    giveUp: () => {
      clip.gaveUp++;
    },
    /** When each check ran: the beat other playback is checked on. */
    checks: [] as number[],
    checked: (now: number) => {
      clip.checks.push(now);
    },
    /** Plays on; at its end the page's own loop takes it back to the start. */
    play(seconds: number) {
      if (!clip.shown) return;
      const position = clip.shown.position + seconds;
      clip.shown = { ...clip.shown, position: position >= clip.shown.duration ? 0 : position };
    },
  };
  return clip;
}

function setup() {
  const timers = new FakeTimers();
  const clip = fakeClip();
  const dog = new ClipWatchdog(clip, timers, () => timers.now());
  return { timers, clip, dog };
}

describe("ClipWatchdog", () => {
  it("leaves a clip that plays alone, reading it once a second with one timer", async () => {
    const { timers, clip, dog } = setup();
    dog.watch();
    for (let i = 0; i < 60; i++) {
      clip.play(0.5);
      await timers.advance(WATCH_INTERVAL_MS);
      expect(timers.pending).toBe(1);
    }
    expect(clip.restarts).toBe(0);
    // The same beat checks what plays with the clip (its sound); stopped, neither is checked.
    expect(clip.checks).toHaveLength(60);
    expect(clip.checks[59] - clip.checks[58]).toBe(WATCH_INTERVAL_MS);
    dog.stop();
    await timers.advance(10 * WATCH_INTERVAL_MS);
    expect(clip.checks).toHaveLength(60);
  });

  it("restarts a clip stuck a frame short of its end within about two seconds, and watches on", async () => {
    const { timers, clip, dog } = setup();
    dog.watch();
    clip.shown = at(1.9997);
    await timers.advance(WATCH_INTERVAL_MS);
    expect(clip.restarts).toBe(0);
    await timers.advance(WATCH_INTERVAL_MS);
    expect(clip.restarts).toBe(1);
    expect(clip.shown).toEqual(at(0, 2));
    for (let i = 0; i < 10; i++) {
      clip.play(0.3);
      await timers.advance(WATCH_INTERVAL_MS);
    }
    expect(clip.restarts).toBe(1);
    expect(dog.watching).toBe(true);
  });

  it("stops after a bounded number of restarts that bring nothing, waiting longer before each", async () => {
    const { timers, clip, dog } = setup();
    // Each restart hands over to a fresh element that brings no frame either.
    dog.watch();
    const times: number[] = [];
    const restart = clip.restart;
    clip.restart = () => {
      times.push(timers.now());
      restart();
    };
    await timers.advance(10 * 60_000);
    expect(clip.restarts).toBe(MAX_RESTARTS);
    expect(clip.gaveUp).toBe(1);
    const gaps = times.slice(1).map((t, i) => t - times[i]);
    for (let i = 1; i < gaps.length; i++) expect(gaps[i]).toBeGreaterThan(gaps[i - 1]);
    // Given up, nothing runs until a clip is watched again.
    expect(timers.pending).toBe(0);
    expect(dog.watching).toBe(false);
    dog.watch();
    await timers.advance(2 * WATCH_INTERVAL_MS + STALL_MS);
    expect(clip.restarts).toBe(MAX_RESTARTS + 1);
  });

  it("a restart that never hands over is tried again, within the same bound", async () => {
    const { timers, clip, dog } = setup();
    clip.onRestart = () => undefined; // the same element stays, still standing
    dog.watch();
    await timers.advance(10 * 60_000);
    expect(clip.restarts).toBe(MAX_RESTARTS);
    expect(clip.gaveUp).toBe(1);
  });

  it("runs no timer while stopped (held, hidden, a poster) and counts afresh on watch", async () => {
    const { timers, clip, dog } = setup();
    dog.watch();
    expect(timers.pending).toBe(1);
    dog.stop();
    expect(timers.pending).toBe(0);
    expect(dog.watching).toBe(false);
    await timers.advance(60_000);
    expect(clip.restarts).toBe(0);
    // Held for a minute on one frame: the time held does not count as a stall.
    dog.watch();
    await timers.advance(WATCH_INTERVAL_MS);
    clip.play(0.5);
    await timers.advance(WATCH_INTERVAL_MS);
    expect(clip.restarts).toBe(0);
    // Watching twice keeps one timer.
    dog.watch();
    dog.watch();
    expect(timers.pending).toBe(1);
  });

  it("restarts nothing while no clip is shown", async () => {
    const { timers, clip, dog } = setup();
    clip.shown = null;
    dog.watch();
    await timers.advance(60_000);
    expect(clip.restarts).toBe(0);
  });
});
