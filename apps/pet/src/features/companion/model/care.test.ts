import { describe, expect, it } from "vitest";
import { chatClientTime, chatMessage, chatOutcome, feedOutcome } from "./care";
import { BREAK_MS, focusTick, idleFocus, toggleFocus, WORK_MS, type FocusState } from "./focus";

describe("focus timer", () => {
  it("runs work, break and back to idle with a bubble at each change", () => {
    let state: FocusState = idleFocus();
    const said: Array<[number, string]> = [];
    const step = (r: { state: FocusState; moment: { key?: string } | null }, t: number) => {
      state = r.state;
      if (r.moment?.key) said.push([t, r.moment.key]);
    };
    step(toggleFocus(state, 0), 0);
    // a late tick fires at or after the deadline, counting the break from then
    for (let t = 1000; t <= WORK_MS + BREAK_MS + 5000; t += 1000) step(focusTick(state, t), t);
    expect(said).toEqual([
      [0, "focus.start"],
      [WORK_MS, "focus.break"],
      [WORK_MS + BREAK_MS, "focus.done"],
    ]);
    expect(state.phase).toBe("idle");
  });

  it("choosing it again ends focus silently", () => {
    const work = toggleFocus(idleFocus(), 0).state;
    expect(work.phase).toBe("work");
    expect(toggleFocus(work, 60_000)).toEqual({ state: { phase: "idle", deadline: 0 }, moment: null });
    expect(focusTick(work, WORK_MS - 1).moment).toBeNull();
  });
});

describe("feeding", () => {
  it.each([
    [null, 1, "bubble.feed.water"],
    ["1", 2, "bubble.feed.water"],
    ["2", 3, "bubble.feed.water"],
    ["3", null, "bubble.feed.full"],
    ["7", null, "bubble.feed.full"],
    ["NaN", 1, "bubble.feed.water"],
    ["Infinity", 1, "bubble.feed.water"],
    ["-2", 1, "bubble.feed.water"],
  ])("stored %j → next %j, %s", (stored, next, key) => {
    const out = feedOutcome("water", stored);
    expect([out.next, out.moment.key]).toEqual([next, key]);
  });

  it("three feeds a day per kind, counted separately", () => {
    const store: Record<string, string> = {};
    const said: string[] = [];
    for (const kind of ["water", "water", "snack", "water", "water", "snack"] as const) {
      const out = feedOutcome(kind, store[kind] ?? null);
      if (out.next !== null) store[kind] = String(out.next);
      said.push(out.moment.key!);
    }
    expect(said).toEqual(["bubble.feed.water", "bubble.feed.water", "bubble.feed.snack", "bubble.feed.water", "bubble.feed.full", "bubble.feed.snack"]);
    expect(store).toEqual({ water: "3", snack: "2" });
  });
});

describe("chat", () => {
  it.each([
    ["  hello  ", false, "hello"],
    ["   ", false, null],
    ["hello", true, null],
  ])("input %j pending %s → %j", (input, pending, out) => expect(chatMessage(input, pending)).toBe(out));

  it.each([
    [{ ok: true, text: "Hi!" }, { kind: "answer", text: "Hi!" }],
    [{ ok: true, text: "" }, { kind: "fail" }],
    [{ ok: true, text: "", reason: "quota" }, { kind: "quota" }],
    [{ ok: false, reason: "quota" }, { kind: "quota" }],
    [{ ok: false }, { kind: "fail" }],
    ["not json", { kind: "fail" }],
    [null, { kind: "fail" }],
  ])("answer %j → %j", (body, out) => expect(chatOutcome(body)).toEqual(out));

  it.each([
    ["en", /^Monday, December 14, 2026(,| at) 09:05$/],
    ["ja", /^Monday, December 14, 2026(,| at) 09:05$/],
    ["zh", /^2026年12月14日星期一 09:05$/],
  ])("client time in %s", (lang, pattern) => expect(chatClientTime(new Date(2026, 11, 14, 9, 5), lang)).toMatch(pattern));
});
