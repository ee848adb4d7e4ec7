import { describe, expect, it } from "vitest";
import { batteryPoll, freshAwareness, isBusy, isMeetingProcess, signalsPoll } from "./awareness";

const MIN = 60_000;
// polls run on wall-clock time; the "last reaction" times start at 0
const T0 = Date.UTC(2026, 11, 14, 12);

describe("meeting applications", () => {
  it.each([
    ["ms-teams", true],
    ["zoom.real", true],
    ["wemeetapp", true],
    ["Teams", false], // names arrive lower-cased; nothing is changed here
    ["firefox-esr", false],
    [null, false],
  ])("%j → %s", (name, busy) => expect(isMeetingProcess(name)).toBe(busy));

  it("only a meeting in front makes the sprite busy, and leaving it clears the flag", () => {
    const s = freshAwareness();
    signalsPoll(s, { foregroundProcess: "teams", memPercent: 99 }, 1, true, () => 0);
    expect(isBusy(s)).toBe(true);
    signalsPoll(s, { foregroundProcess: "gedit" }, 2, true, () => 0);
    expect(isBusy(s)).toBe(false);
  });
});

describe("load and music reactions", () => {
  const poll = (s = freshAwareness(), sig = {}, now = T0, normal = true) => signalsPoll(s, sig, now, normal, () => 0).map((r) => r.moment.key);

  it.each([
    [{ memPercent: 84 }, []],
    [{ memPercent: 85 }, ["bubble.memHigh"]],
    [{ cpuPercent: 89.9 }, []],
    [{ cpuPercent: 90 }, ["bubble.cpuHigh"]],
    [{ memPercent: 95, cpuPercent: 95 }, ["bubble.memHigh", "bubble.cpuHigh"]],
    [{ memPercent: null, cpuPercent: null }, []],
    [{ musicAppRunning: true }, ["bubble.music.0"]],
  ])("%j → %j", (sig, keys) => expect(poll(undefined, sig)).toEqual(keys));

  it("memory reacts at once, then not again for 15 minutes", () => {
    const s = freshAwareness();
    const times = [0, 5 * MIN, 15 * MIN, 15 * MIN + 2, 20 * MIN].map((t) => T0 + t);
    expect(times.map((t) => poll(s, { memPercent: 90 }, t).length)).toEqual([1, 0, 0, 1, 0]);
  });

  it("music reacts again 20 to 45 seconds later", () => {
    const s = freshAwareness();
    const out = signalsPoll(s, { musicAppRunning: true }, 1000, true, () => 0.99);
    expect(out[0]).toMatchObject({ kind: "music", danceFactor: 3, moment: { key: "bubble.music.2" } });
    expect(s.nextMusic).toBeCloseTo(1000 + 20_000 + 0.99 * 25_000);
  });

  it.each([
    ["quiet", false, null],
    ["full screen", true, true],
  ])("nothing reacts and no time moves while %s", (_n, normal, fullscreen) => {
    const s = freshAwareness();
    if (fullscreen) s.fullscreen = true;
    expect(poll(s, { memPercent: 99, cpuPercent: 99, musicAppRunning: true }, T0, normal as boolean)).toEqual([]);
    expect([s.lastMem, s.lastCpu, s.nextMusic]).toEqual([0, 0, 0]);
  });
});

describe("battery", () => {
  it.each([
    [{ percent: 20, charging: true }, false],
    [{ percent: 20, charging: false }, true],
    [{ percent: 21, charging: false }, false],
    [{ percent: null, charging: false }, false],
  ])("%j → %s", (bat, reacts) => expect(batteryPoll(freshAwareness(), bat, T0, true) !== null).toBe(reacts));

  it("reacts again only after 30 minutes, and not while busy", () => {
    const s = freshAwareness();
    const low = { percent: 10, charging: false };
    expect([0, 30 * MIN, 30 * MIN + 2].map((t) => batteryPoll(s, low, T0 + t, true)?.key ?? null)).toEqual(["bubble.lowBattery", null, "bubble.lowBattery"]);
    s.meeting = true;
    expect(batteryPoll(s, low, T0 + 90 * MIN, true)).toBeNull();
  });
});
