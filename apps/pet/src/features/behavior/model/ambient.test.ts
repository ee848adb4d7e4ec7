// @vitest-environment node
import { describe, expect, it } from "vitest";
import type { SpriteBehavior } from "./SpriteBehavior";
import { AMBIENT_LOAD_ROWS, AMBIENT_TABLE, FOLLOW_UPS, GLANCE_KEYS } from "./tables";
import { makeBehavior, scriptedRandom } from "./testing";

const FLOOR = -300;

/** Every action any table names, so that every row is playable. */
function everyAction(kind: "human" | "pet"): string[] {
  const names = new Set<string>(["idle", "walk"]);
  for (const band of AMBIENT_TABLE[kind]) for (const row of band) names.add(row.action);
  for (const row of AMBIENT_LOAD_ROWS[kind]) names.add(row.action);
  for (const [a, f] of FOLLOW_UPS[kind]) [a, ...f].forEach((n) => names.add(n));
  return [...names];
}

async function withMemory(b: SpriteBehavior, env: ReturnType<typeof makeBehavior>["env"], percent: number) {
  env.memory = () => percent;
  await env.settle();
  await env.advance(10_000, 10_000);
  expect(b.triggerEngine.getMemUsedPercent()).toBe(percent);
}

describe("ambient interval", () => {
  it.each([
    ["12:00", 40, "normal", 15_000, 35_000],
    ["23:00", 40, "normal", 27_000, 63_000],
    ["12:00", 80, "normal", 9_000, 21_000],
    ["23:00", 90, "normal", 27_000, 63_000],
    ["23:00", 40, "quiet", 43_200, 100_800],
    ["12:00", 40, "lively", 10_500, 24_500],
    ["12:00", 79.9, "other", 15_000, 35_000],
  ])("at %s with memory at %f percent a %s sprite waits %i to %i ms", async (wall, memory, personality, lo, hi) => {
    const { b, env } = makeBehavior({ env: { wallAtZero: wall, memory: () => memory } });
    await env.settle();
    b.setPersonality(personality);
    env.random = () => 0;
    b.scheduleAmbient(env.time);
    expect(b.ambientNextAt - env.time).toBeCloseTo(lo, 6);
    env.random = () => 1;
    b.scheduleAmbient(env.time);
    expect(b.ambientNextAt - env.time).toBeCloseTo(hi, 6);
  });

  it("takes a new personality only at the next scheduling", async () => {
    const { b, env } = makeBehavior({ env: { random: () => 0 } });
    const first = b.ambientNextAt;
    b.setPersonality("quiet");
    expect(b.ambientNextAt).toBe(first);
    b.scheduleAmbient(env.time);
    expect(b.ambientNextAt - env.time).toBe(24_000);
  });
});

describe("ambient candidates", () => {
  it.each([
    ["human", "05:59", 0],
    ["human", "06:00", 1],
    ["human", "08:59", 1],
    ["human", "09:00", 2],
    ["human", "12:00", 3],
    ["human", "14:00", 4],
    ["human", "17:59", 4],
    ["human", "18:00", 5],
    ["human", "22:00", 6],
    ["pet", "00:00", 0],
    ["pet", "07:00", 1],
    ["pet", "11:59", 2],
    ["pet", "13:00", 3],
    ["pet", "15:00", 4],
    ["pet", "21:00", 5],
    ["pet", "23:59", 6],
  ] as const)("a %s sprite at %s draws from band %i", (kind, wall, band) => {
    const { b, env } = makeBehavior({ kind, actions: everyAction(kind), defaultAction: "idle", env: { wallAtZero: wall } });
    expect(b.ambientCandidates(env.time).map((c) => c.action)).toEqual(AMBIENT_TABLE[kind][band].map((r) => r.action));
  });

  it.each([
    [80, true],
    [79.9, false],
  ])("memory at %f percent appends the load rows and raises the ambient weight: %s", async (memory, loaded) => {
    const { b, env } = makeBehavior({ actions: everyAction("human"), defaultAction: "idle", env: { wallAtZero: "15:00" } });
    await withMemory(b, env, memory);
    const actions = b.ambientCandidates(env.time).map((c) => c.action);
    expect(actions.length).toBe(6 + (loaded ? 3 : 0));
    // Two "clap" rows from 14 to 17 under load, weights 1 and 2 (times the age factor, 1 + min(age / 10 min, 2)).
    const claps = b.ambientCandidates(env.time).filter((c) => c.action === "clap");
    const age = 1 + Math.min(env.time / 600_000, 2);
    expect(claps.map((c) => c.weight)).toEqual(loaded ? [1 * age, 2 * age] : [1 * age]);
    // Ambient chosen when r <= weight / total: 3/5 unloaded, 5/7 loaded.
    const p = loaded ? 5 / 7 : 3 / 5;
    env.random = scriptedRandom([p - 1e-9], 0.99);
    b.decideNextMove(env.time);
    expect(b.getState()).toBe("reacting");
  });

  it("keeps the night factor under load while the load rows and weight still apply", async () => {
    const { b, env } = makeBehavior({ actions: everyAction("human"), defaultAction: "idle", env: { wallAtZero: "23:00" } });
    await withMemory(b, env, 90);
    expect(b.ambientIntervalScale()).toBe(1.8);
    expect(b.ambientCandidates(env.time).map((c) => c.action)).toContain("cheer");
  });

  it.each([
    [0, 1],
    [300_000, 1.5],
    [600_000, 2],
    [1_200_000, 3],
    [2_400_000, 3],
  ])("weighs an action played %i ms ago %f times its table weight", (ago, factor) => {
    const { b, env } = makeBehavior({ actions: ["idle", "sit", "yawn"], env: { wallAtZero: "00:30" } });
    env.jump(3_000_000);
    b.lastAmbientPlayedAt.set("yawn", env.time - ago);
    const yawn = b.ambientCandidates(env.time).find((c) => c.action === "yawn")!;
    expect(yawn.weight).toBeCloseTo(3 * factor, 9);
  });

  it("counts an action that never played as played at the clock's zero", () => {
    const { b, env } = makeBehavior({ actions: ["idle", "yawn"], env: { wallAtZero: "00:30", start: 300_000 } });
    expect(b.ambientCandidates(env.time)).toEqual([{ action: "yawn", weight: 3 * 1.5 }]);
  });

  it("never draws the resting action, but may draw sit at night when resting with sleep", () => {
    const day = makeBehavior({ actions: ["sit", "yawn", "stretch"], env: { wallAtZero: "21:00" } });
    expect(day.b.restingAction()).toBe("sit");
    expect(day.b.ambientCandidates(day.env.time).map((c) => c.action)).not.toContain("sit");
    expect(day.b.pickFollowUp("stretch", ["stretch"])).toBe("yawn");
    const night = makeBehavior({ actions: ["sit", "yawn", "stretch", "sleep"], env: { wallAtZero: "23:00" } });
    expect(night.b.restingAction()).toBe("sleep");
    expect(night.b.ambientCandidates(night.env.time).map((c) => c.action)).toContain("sit");
    expect(night.b.pickFollowUp("stretch", ["stretch"])).toBe("sit");
  });
});

describe("ambient sequences", () => {
  it.each([
    ["no follow-up", [0, 0.55], ["yawn"]],
    ["one follow-up", [0, 0.5, 0.25], ["yawn", "stretch"]],
    ["two follow-ups", [0, 0.5, 0.2], ["yawn", "stretch", "sit"]],
  ])("builds a sequence with %s", (_, draws, expected) => {
    const { b, env } = makeBehavior({ actions: ["idle", "yawn", "stretch", "sit"], env: { wallAtZero: "00:30" } });
    env.random = scriptedRandom(draws, 0.99);
    expect(b.buildAmbientSequence(env.time)).toEqual(expected);
  });

  it("never repeats an action and skips follow-ups it cannot play", () => {
    const { b } = makeBehavior({ kind: "pet", actions: ["idle", "yawn", "sit", "lie_down"], rendererLacks: ["stretch"] });
    expect(b.pickFollowUp("yawn", ["yawn"])).toBe("lie_down");
    expect(b.pickFollowUp("lie_down", ["yawn", "lie_down"])).toBeNull();
    expect(b.pickFollowUp("wave", [])).toBeNull();
    expect(b.pickFollowUp("constructor", [])).toBeNull();
  });

  it.each([
    [0, "a"],
    [0.25, "a"],
    [0.2500001, "b"],
    [0.999999, "c"],
  ])("picks weighted rows in order (r = %f -> %s)", (rv, expected) => {
    const { b, env } = makeBehavior();
    env.random = () => rv;
    expect(
      b.pickWeighted([
        { action: "a", weight: 1 },
        { action: "b", weight: 2 },
        { action: "c", weight: 1 },
      ]),
    ).toBe(expected);
    expect(b.pickWeighted([])).toBeNull();
    expect(b.pickWeighted([{ action: "a", weight: 0 }])).toBeNull();
  });

  it("plays a sequence action by action, then waits a fresh interval from its end", async () => {
    const { b, r, env } = makeBehavior({
      actions: { idle: {}, yawn: { durationMs: 1000 }, stretch: { durationMs: 2000 }, sit: { durationMs: 4000 } },
      options: { roaming: false },
      env: { wallAtZero: "00:30", random: scriptedRandom([0.5, 0]) },
    });
    b.start();
    await env.advance(27_000 - 16);
    env.random = scriptedRandom([0, 0.5, 0.2, 0], 0.5);
    const t0 = env.time;
    await env.advance(16, 16);
    expect([b.getState(), r.current, b.reactUntil - env.time]).toEqual(["reacting", "yawn", 1500]);
    await env.advance(1500, 4);
    expect([r.current, b.reactUntil - env.time]).toEqual(["stretch", 2000]);
    await env.advance(2000, 4);
    expect([r.current, b.reactUntil - env.time]).toEqual(["sit", 4000]);
    await env.advance(4000, 4);
    expect(b.getState()).toBe("idle");
    expect(env.time - t0).toBeCloseTo(7516, -1);
    expect(b.ambientNextAt - env.time).toBe(27_000);
  });

  it("with none of the table's actions it only reschedules each due time", async () => {
    const { b, r, env } = makeBehavior({ actions: ["idle", "walk", "dance"], options: { roaming: false } });
    b.start();
    let reschedules = 0;
    let last = b.ambientNextAt;
    for (let i = 0; i < 600; i++) {
      await env.advance(1000, 100);
      if (b.ambientNextAt !== last) reschedules++;
      last = b.ambientNextAt;
    }
    expect(r.plays().every((p) => p === "idle")).toBe(true);
    expect(reschedules).toBeGreaterThan(10);
  });

  it.each([
    ["12:00", 40, 0.6],
    ["23:00", 40, 0.375],
    ["12:00", 85, 5 / 7],
    ["23:00", 85, 0.5],
  ])("at %s with memory at %i percent decides to act with chance %f", async (wall, memory, p) => {
    const { b, env } = makeBehavior({ actions: ["idle", "yawn", "think", "sit"], defaultAction: "idle", env: { wallAtZero: wall } });
    await withMemory(b, env, memory);
    env.random = scriptedRandom([p + 1e-9, 0.5], 0.5);
    b.decideNextMove(env.time);
    expect(b.getState()).toBe("idle");
    expect(b.dwellUntil - env.time).toBe(7000);
    env.random = scriptedRandom([p - 1e-9], 0.9);
    b.decideNextMove(env.time);
    expect(b.getState()).toBe("reacting");
  });
});

describe("gaze", () => {
  const GAZER = ["idle", "walk", "look_up", "look_down", "look_side"];
  const near = (setup: Parameters<typeof makeBehavior>[0] = {}) => {
    const k = makeBehavior({ actions: GAZER, options: { roaming: false }, ...setup });
    k.b.start();
    return k;
  };

  it.each([
    ["150 above the head, 100 to the right", 100, 150, GAZER, "look_up", 1],
    ["150 above the head, 150 to the right", 150, 150, GAZER, "look_side", -1],
    ["150 above the head, 150 to the left", -150, 150, GAZER, "look_side", 1],
    ["31 below the feet", 0, -231, GAZER, "look_down", 1],
    ["30 below the feet", 0, -230, GAZER, "look_side", -1],
    ["level with the body", -50, 0, GAZER, "look_side", 1],
    ["level, only look_up", 250, 0, ["idle", "look_up"], "look_up", 1],
    ["below, only look_down", 250, 100, ["idle", "look_down"], "look_down", 1],
  ])("with the cursor %s", async (_, dx, dyFromHead, actions, clip, facing) => {
    // The sprite is 200 px tall without a rectangle: its head is at y = FLOOR + 200.
    const { b, r, env } = near({ actions });
    b.setPointer(dx, FLOOR + 200 + dyFromHead);
    await env.advance(16);
    expect([r.current, b.facing, b.gazeClip, b.getState()]).toEqual([clip, facing, clip, "idle"]);
  });

  it("takes the height from the renderer's rectangle when it gives one", async () => {
    const { b, r, env } = near();
    r.rect = { x: 0, y: 0, width: 100, height: 400, centerX: 50, topY: 0 };
    b.setPointer(0, FLOOR + 350);
    await env.advance(16);
    expect(r.current).toBe("look_side");
    b.setPointer(0, FLOOR + 431);
    await env.advance(400);
    expect(r.current).toBe("look_up");
  });

  it("changes its gaze at most once every 350 ms", async () => {
    const { b, r, env } = near();
    const changes: number[] = [];
    let last = r.calls.length;
    for (let i = 0; i < 120; i++) {
      b.setPointer(i % 2 === 0 ? 50 : -50, FLOOR + 50);
      await env.advance(10, 10);
      if (r.calls.length !== last) changes.push(env.time);
      last = r.calls.length;
    }
    expect(changes.length).toBeGreaterThan(2);
    for (let i = 1; i < changes.length; i++) expect(changes[i] - changes[i - 1]).toBeGreaterThanOrEqual(350);
  });

  it("counts only the horizontal distance: a cursor far above but within 300 px is near", async () => {
    const { b, r, env } = near({ actions: ["idle", "look_side"] });
    b.setPointer(300, 5000);
    await env.advance(16);
    expect(r.current).toBe("look_side");
    b.setPointer(301, FLOOR);
    await env.advance(16);
    expect(r.current).toBe("idle");
    expect(b.gazeClip).toBeNull();
  });

  it("holds every other idle step while the cursor is near", async () => {
    const { b, r, env } = near({
      actions: [...GAZER, "yawn", "sit"],
      options: { homeX: 0, roaming: true },
      env: { wallAtZero: "00:30" },
    });
    b.setHomeX(500);
    r.clear();
    b.setPointer(200, FLOOR + 100);
    await env.advance(30 * 60_000, 100);
    expect(new Set(r.plays())).toEqual(new Set(["look_side"]));
    b.setPointer(null, null);
    await env.advance(100);
    expect(b.getState()).not.toBe("idle");
  });

  it("looks again after another clip took over, even when the choice is the same", async () => {
    const { b, r, env } = near({ actions: { idle: {}, look_side: {}, tap: { triggers: ["click"], durationMs: 500 } } });
    env.jump(1000);
    b.setPointer(100, FLOOR + 50);
    await env.advance(16);
    expect(r.current).toBe("look_side");
    b.reactToClick();
    expect(r.current).toBe("tap");
    await env.advance(1300);
    expect(b.getState()).toBe("idle");
    expect(r.current).toBe("look_side");
  });

  it("clears the gaze when the gaze switch goes off, playing the resting action", async () => {
    const { b, r, env } = near();
    b.setPointer(100, FLOOR + 50);
    await env.advance(16);
    b.setMouseGaze(false);
    expect([b.gazeClip, r.current]).toEqual([null, "idle"]);
  });
});

describe("glances", () => {
  it.each([
    ["human", ["idle", "think", "wave", "peek"], "peek"],
    ["human", ["idle", "think", "wave"], "wave"],
    ["pet", ["idle", "stretch", "sniff"], "sniff"],
    ["pet", ["idle", "stretch"], "stretch"],
  ] as const)("a %s sprite without gaze clips glances with the first of its list", async (kind, actions, expected) => {
    const { b, r, env } = makeBehavior({ kind, actions: [...actions], options: { roaming: false } });
    b.start();
    env.jump(8000);
    b.setPointer(200, FLOOR);
    await env.advance(16);
    expect(GLANCE_KEYS[kind]).toContain(expected);
    expect([b.getState(), r.current, b.reactUntil - env.time]).toEqual(["reacting", expected, 1800]);
  });

  it("with the cursor parked 200 px beside it, peeks for 1.8 s every 8 s and does nothing else", async () => {
    const { b, r, env } = makeBehavior({ actions: ["idle", "walk", "peek", "think", "sit", "yawn"], options: { homeX: 0 } });
    b.setHomeX(400);
    b.start();
    env.jump(8000);
    b.setPointer(200, FLOOR);
    const starts: number[] = [];
    let prev = b.getState();
    for (let i = 0; i < 60 * 60; i++) {
      await env.advance(100, 100);
      if (b.getState() === "reacting" && prev !== "reacting") starts.push(env.time);
      prev = b.getState();
    }
    expect(new Set(r.plays())).toEqual(new Set(["idle", "peek"]));
    expect(starts.length).toBeGreaterThan(40);
    for (let i = 1; i < starts.length; i++) expect(starts[i] - starts[i - 1]).toBeCloseTo(8000, -2);
  });
});
