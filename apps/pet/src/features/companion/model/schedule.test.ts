import { describe, expect, it } from "vitest";
import { FakeTimers } from "../../../test/fakeTimers";
import { serialQueue, startChain } from "./schedule";
import { startChatter } from "./chatter";

describe("check chains", () => {
  it("arms the next check only after the current one ends, and stops for good", async () => {
    const timers = new FakeTimers();
    const starts: number[] = [];
    let release: () => void = () => {};
    const stop = startChain(timers, 15_000, 60_000, () => {
      starts.push(timers.now());
      return new Promise<void>((r) => (release = r));
    });
    await timers.advance(15_000);
    await timers.advance(200_000); // the slow check holds its chain
    expect(starts).toEqual([15_000]);
    release();
    await timers.advance(60_000);
    expect(starts).toEqual([15_000, 275_000]);
    release();
    stop();
    await timers.advance(600_000);
    expect(starts).toHaveLength(2);
    expect(timers.pending).toBe(0);
  });

  it("keeps going after a failing check", async () => {
    const timers = new FakeTimers();
    let runs = 0;
    startChain(timers, 0, 1000, () => {
      runs++;
      throw new Error("settings unreadable");
    });
    await timers.advance(3000);
    expect(runs).toBe(4);
  });
});

describe("one queue per file", () => {
  it("applies a burst of overlapping read-modify-write updates one at a time", async () => {
    const run = serialQueue();
    let stored = 0;
    const slowRead = () => new Promise<number>((r) => setTimeout(() => r(stored), Math.random() * 5));
    const bump = () => run(async () => {
      const v = await slowRead();
      stored = v + 1;
    });
    await Promise.all(Array.from({ length: 25 }, bump));
    expect(stored).toBe(25);
  });

  it("goes on after a failed update", async () => {
    const run = serialQueue();
    const failed = run(() => Promise.reject(new Error("disk full")));
    const next = run(async () => "saved");
    await expect(failed).rejects.toThrow("disk full");
    await expect(next).resolves.toBe("saved");
  });
});

describe("idle chatter", () => {
  const setup = (gate: { normal: boolean; busy: boolean }, random = () => 0) => {
    const timers = new FakeTimers();
    const shown: Array<[number, string]> = [];
    const hidden: number[] = [];
    const stop = startChatter({
      timers,
      random,
      gate: () => gate,
      line: async () => "Ann, Hi there!",
      show: (t) => shown.push([timers.now(), t]),
      hide: () => hidden.push(timers.now()),
    });
    return { timers, shown, hidden, stop };
  };

  it.each([
    ["random 0", 0, [12_000, 24_000, 36_000]],
    ["random 0.999…", 0.9999999, [30_000, 60_000, 90_000]],
  ])("speaks every 12 to 30 s (%s) and hides each line after 5 s", async (_n, r, times) => {
    const { timers, shown, hidden } = setup({ normal: true, busy: false }, () => r);
    await timers.advance(times[2]);
    expect(shown.map(([t]) => Math.round(t / 1000) * 1000)).toEqual(times);
    expect(hidden.map((t) => Math.round(t / 1000) * 1000)).toEqual(times.slice(0, 2).map((t) => t + 5000));
  });

  it.each([
    ["quiet", { normal: false, busy: false }],
    ["busy (full screen or meeting)", { normal: true, busy: true }],
  ])("says nothing while %s, and resumes within 30 s once allowed", async (_n, gate) => {
    const s = setup(gate);
    await s.timers.advance(120_000);
    expect(s.shown).toEqual([]);
    gate.normal = true;
    gate.busy = false;
    await s.timers.advance(30_000);
    expect(s.shown.length).toBeGreaterThan(0);
  });

  it("stopping cancels the pending hide and the chain", async () => {
    const s = setup({ normal: true, busy: false });
    await s.timers.advance(13_000);
    s.stop();
    await s.timers.advance(100_000);
    expect(s.shown).toHaveLength(1);
    expect(s.hidden).toEqual([]);
    expect(s.timers.pending).toBe(0);
  });
});
