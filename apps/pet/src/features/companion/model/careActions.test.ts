import { describe, expect, it } from "vitest";
import { FakeTimers } from "../../../test/fakeTimers";
import { createCare } from "./careActions";
import { BREAK_MS, WORK_MS } from "./focus";

function setup(chat: (m: string) => Promise<unknown> = async () => ({ ok: true, text: "Hi!" })) {
  const timers = new FakeTimers(Date.UTC(2026, 11, 14, 9));
  const data: Record<string, string> = {};
  const said: Array<[string, boolean]> = [];
  const recorded: string[] = [];
  const phases: string[] = [];
  let day = "2026-12-14";
  const care = createCare({
    timers,
    today: () => day,
    store: { getItem: (k) => data[k] ?? null, setItem: (k, v) => void (data[k] = v) },
    say: (m, speak) => said.push([m.key ?? `"${m.text}"`, speak]),
    playFeedReaction: () => {},
    recordInteraction: async (e) => void recorded.push(e),
    refreshStats: () => {},
    armStatsAutoHide: () => {},
    postChat: chat,
    onFocusPhase: (p) => phases.push(p),
  });
  return { timers, data, said, recorded, phases, care, nextDay: () => (day = "2026-12-15") };
}

describe("focus timer under the clock", () => {
  it("announces work, break and done at their times, then stops ticking", async () => {
    const w = setup();
    w.care.toggleFocus();
    await w.timers.advance(WORK_MS + BREAK_MS + 10_000);
    expect(w.said.map(([k]) => k)).toEqual(["focus.start", "focus.break", "focus.done"]);
    expect(w.phases).toEqual(["work", "break", "idle"]);
    expect(w.timers.pending).toBe(0);
  });

  it("ending focus early is silent and stops the ticks", async () => {
    const w = setup();
    w.care.toggleFocus();
    await w.timers.advance(60_000);
    w.care.toggleFocus();
    await w.timers.advance(WORK_MS);
    expect(w.said.map(([k]) => k)).toEqual(["focus.start"]);
    expect(w.timers.pending).toBe(0);
  });
});

describe("feeding under the clock", () => {
  it("three feeds a day per kind; the fourth is full and records nothing; the next day starts again", async () => {
    const w = setup();
    for (const kind of ["water", "water", "water", "water", "snack"] as const) await w.care.feed(kind);
    expect(w.said.map(([k]) => k)).toEqual(["bubble.feed.water", "bubble.feed.water", "bubble.feed.water", "bubble.feed.full", "bubble.feed.snack"]);
    expect(w.recorded).toEqual(["feed", "feed", "feed", "feed"]);
    w.nextDay();
    await w.care.feed("water");
    expect(w.data).toEqual({ "vlk_feed_water_2026-12-14": "3", "vlk_feed_snack_2026-12-14": "1", "vlk_feed_water_2026-12-15": "1" });
  });
});

describe("chat", () => {
  it.each([
    ["an answer", async () => ({ ok: true, text: "Hi!" }), ['"Hi!"', true], ["chat"]],
    ["the quota", async () => ({ ok: false, reason: "quota" }), ["panel.chatQuota", false], []],
    ["a time-out", async () => Promise.reject(new Error("timed out")), ["panel.chatFail", false], []],
  ])("shows %s", async (_n, chat, last, recorded) => {
    const w = setup(chat as () => Promise<unknown>);
    expect(await w.care.sendChat("  hello ")).toBe(true);
    expect(w.said).toEqual([["panel.thinking", false], last]);
    expect(w.recorded).toEqual(recorded);
    expect(w.care.chatPending).toBe(false);
  });

  it("sends nothing for blanks or while an answer is pending", async () => {
    let answer: (v: unknown) => void = () => {};
    const sent: string[] = [];
    const w = setup((m) => {
      sent.push(m);
      return new Promise((r) => (answer = r));
    });
    expect(await w.care.sendChat("   ")).toBe(false);
    const first = w.care.sendChat("one");
    expect(await w.care.sendChat("two")).toBe(false);
    answer({ ok: true, text: "yes" });
    await first;
    expect(sent).toEqual(["one"]);
  });
});
