import { describe, expect, it } from "vitest";
import { FakeTimers } from "../../../test/fakeTimers";
import { startMoments } from "./momentsRunner";
import type { MomentSettings } from "./moments";

const MIN = 60_000;

function setup(settings: MomentSettings, start = new Date(2026, 11, 25, 9, 10).getTime(), together = false) {
  const timers = new FakeTimers(start);
  const data: Record<string, string> = {};
  const said: Array<[number, string]> = [];
  const weatherAsked: number[] = [];
  const gate = { normal: true, busy: false };
  const stop = startMoments({
    timers,
    random: () => 0,
    gate: () => gate,
    store: { getItem: (k) => data[k] ?? null, setItem: (k, v) => void (data[k] = v) },
    dayCount: () => 7,
    brandName: "Velkamo",
    settings: async () => settings,
    remember: () => {},
    weather: async () => {
      weatherAsked.push(timers.now() - start);
      throw new Error("timed out");
    },
    say: (m) => said.push([Math.round((timers.now() - start) / 1000), m.key ?? m.text!]),
    pair: () => (together ? { mainX: 0, secondX: 100, face: () => {} } : null),
  });
  return { timers, said, data, gate, weatherAsked, stop };
}

describe("the moments of a ready overlay", () => {
  it("says each moment at its time", async () => {
    const w = setup({ customReminderMins: 30, customReminderText: "Stretch", hourlyChime: true });
    await w.timers.advance(61 * MIN);
    expect(w.said).toEqual([
      [15, "bubble.holiday.christmas"],
      [15, "bubble.milestone"],
      [30 * 60, "Stretch"],
      [50 * 60, "bubble.chime"],
      [60 * 60, "Stretch"],
    ]);
  });

  it("two sprites close together greet each other every 90 s", async () => {
    const w = setup({}, new Date(2026, 5, 2, 9, 0).getTime(), true);
    await w.timers.advance(3 * 60_000);
    expect(w.said).toEqual([
      [15, "bubble.milestone"],
      [90, "bubble.together"],
      [180, "bubble.together"],
    ]);
  });

  it("a failed weather request arms the next check in 30 minutes", async () => {
    const w = setup({});
    await w.timers.advance(61 * MIN);
    expect(w.weatherAsked).toEqual([20_000, 20_000 + 30 * MIN, 20_000 + 60 * MIN]);
  });

  it("stays silent while busy and writes no daily key", async () => {
    const w = setup({ customReminderMins: 1, customReminderText: "Drink", hourlyChime: true });
    w.gate.busy = true;
    await w.timers.advance(120 * MIN);
    expect(w.said).toEqual([]);
    expect(w.data).toEqual({});
  });
});
