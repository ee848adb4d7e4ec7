// @vitest-environment node
// A whole day of a sprite's life on the fake clock, with a user who comes and
// goes: the controller must never throw, leave the ground or its range, or get
// stuck in a state.
import { describe, expect, it } from "vitest";
import type { Reaction } from "./triggers";
import type { BehaviorState } from "./SpriteBehavior";
import { AMBIENT_LOAD_ROWS, AMBIENT_TABLE, FOLLOW_UPS, GLANCE_KEYS, HEADPAT_KEYS } from "./tables";
import { makeBehavior, seededRandom } from "./testing";

const FRAME_MS = 50;
const DAY_MS = 24 * 3_600_000;
const STATES: BehaviorState[] = ["idle", "walk", "reacting", "dragged", "falling"];
/** The longest a state may last while the controller runs. */
const MAX_STAY_MS: Record<BehaviorState, number> = {
  idle: 0, // checked separately: idle may last while the cursor is near or the sprite is quiet
  walk: 60_000,
  reacting: 20_000,
  dragged: 5_000,
  falling: 5_000,
};

function actionsFor(kind: "human" | "pet", gaze: boolean) {
  const names = new Set<string>(["idle", "walk_right", "walk", "sleep", "surprised", "wave", "jump"]);
  for (const band of AMBIENT_TABLE[kind]) for (const row of band) names.add(row.action);
  for (const row of AMBIENT_LOAD_ROWS[kind]) names.add(row.action);
  for (const [a, f] of FOLLOW_UPS[kind]) [a, ...f].forEach((n) => names.add(n));
  GLANCE_KEYS[kind].forEach((n) => names.add(n));
  HEADPAT_KEYS[kind].forEach((n) => names.add(n));
  if (gaze) ["look_up", "look_down", "look_side"].forEach((n) => names.add(n));
  const actions: Record<string, { triggers?: string[]; durationMs?: number }> = {};
  for (const n of names) actions[n] = { durationMs: 1000 + (n.length % 5) * 700 };
  actions.wave.triggers = ["click", "morning"];
  actions.jump.triggers = ["click", "memory_high"];
  actions.sleep.triggers = ["night"];
  actions.yawn.triggers = ["idle_long", "noon"];
  actions.stretch.triggers = ["water_reminder"];
  return actions;
}

async function liveADay(kind: "human" | "pet", gaze: boolean, seed: number) {
  // Memory is high over lunch, the poll fails for a while in the evening.
  const memory = (now: number) => {
    const hour = Math.floor(now / 3_600_000) % 24;
    if (hour === 19) throw new Error("poll failed");
    return hour >= 12 && hour < 14 ? 88 : 35;
  };
  const reactions: Reaction[] = [];
  const { b, r, env } = makeBehavior({
    kind,
    actions: actionsFor(kind, gaze),
    defaultAction: "idle",
    options: { homeX: -200, onReaction: (x) => reactions.push(x) },
    env: { wallAtZero: "00:00", start: 0, random: seededRandom(seed), memory },
  });
  const user = seededRandom(seed * 7919);
  const pick = <T,>(xs: readonly T[]) => xs[Math.floor(user() * xs.length)];
  const agenda: { at: number; run: () => void }[] = [];
  const later = (ms: number, run: () => void) => agenda.push({ at: env.time + ms, run });
  let holding = false;
  const grounds = new Set<number>();

  const events: (() => void)[] = [
    () => {
      // Cursor somewhere: near, far, gone.
      const x = pick([null, b.worldX() + 100, b.worldX() - 250, b.worldX() + 700, -2000, 2000]);
      const y = pick([b.worldY() + 50, b.worldY() + 400, b.worldY() - 100]);
      b.setPointer(x, x === null ? null : y);
    },
    () => b.reactToClick(),
    () => b.reactToHeadPat(),
    () => b.playAdhoc(pick([["wave"], ["cheer", "tail_wag"], ["dance"]]), pick([1, 2])),
    () => {
      // Pick the sprite up, carry it about for a second, throw it.
      const { halfW, halfH } = r.screenBoundsPx;
      const cx = halfW + b.worldX();
      const cy = halfH - b.worldY() - 80;
      b.beginDrag(cx, cy);
      holding = true;
      const dx = (user() - 0.5) * 600;
      for (let i = 1; i <= 16; i++) later(i * 60, () => b.drag(cx + (dx * i) / 16, cy - 150 - i * 4));
      later(17 * 60, () => {
        b.endDrag();
        holding = false;
        grounds.add(r.worldY);
      });
    },
    () => b.setPerch(pick([null, { minX: -300, maxX: 100, groundY: 120 }, { minX: 200, maxX: 500, groundY: -50 }])),
    () => b.setQuiet(user() < 0.3),
    () => b.setFollowMouse(user() < 0.3),
    () => b.setMouseGaze(user() < 0.8),
    () => b.setRoaming(user() < 0.8),
    () => b.setLocked(user() < 0.15),
    () => b.setReminders(user() < 0.8),
    () => b.setPersonality(pick(["quiet", "normal", "lively", "odd"])),
    () => b.recallTo((user() - 0.5) * 1600),
    () => b.goHome(),
    () => b.strollTo((user() - 0.5) * 1200),
    () => {
      b.setPaused(true);
      later(pick([1000, 60_000, 20 * 60_000]), () => b.setPaused(false));
    },
    () => {
      // The window is resized; the sprite is not moved by it.
      r.screenBoundsPx = pick([
        { halfW: 640, halfH: 400 },
        { halfW: 960, halfH: 540 },
        { halfW: 500, halfH: 380 },
      ]);
    },
  ];

  const ambientByHour = new Map<number, number>();
  const enterAmbient = b.enterAmbient.bind(b);
  b.enterAmbient = (now: number) => {
    const before = b.lastAmbientPlayedAt.size + [...b.lastAmbientPlayedAt.values()].reduce((a, v) => a + v, 0);
    enterAmbient(now);
    const after = b.lastAmbientPlayedAt.size + [...b.lastAmbientPlayedAt.values()].reduce((a, v) => a + v, 0);
    if (after !== before) {
      const hour = Math.floor(now / 3_600_000);
      ambientByHour.set(hour, (ambientByHour.get(hour) ?? 0) + 1);
    }
  };
  b.start();
  const stayStart = { state: b.getState() as BehaviorState, at: env.time };
  let idleFreeSince = env.time;
  let longestFreeIdle = 0;
  const playsByHour = new Map<number, number>();
  let lastPlays = 0;

  while (env.time < DAY_MS) {
    // Quiet most of the day; the user is around now and then.
    if (user() < FRAME_MS / 90_000 && !holding) pick(events)();
    for (let i = agenda.length - 1; i >= 0; i--) {
      if (agenda[i].at <= env.time) {
        const [item] = agenda.splice(i, 1);
        item.run();
      }
    }
    await env.advance(FRAME_MS, FRAME_MS);

    const state = b.getState();
    const fail = (what: string) => {
      throw new Error(`${kind} at ${(env.time / 3_600_000).toFixed(3)} h in ${state}: ${what}`);
    };
    if (!STATES.includes(state)) fail("unknown state");
    if (!Number.isFinite(r.worldX) || !Number.isFinite(r.worldY)) fail("position not finite");
    if (!Number.isFinite(b.reactUntil) || !Number.isFinite(b.ambientNextAt) || !Number.isFinite(b.walkNextAt))
      fail("a schedule is not finite");
    grounds.add(b.floorY());
    if (b.perch) grounds.add(b.perch.groundY);
    if (b.paused) {
      stayStart.at = env.time;
      idleFreeSince = env.time;
      continue;
    }
    if (state !== stayStart.state) {
      stayStart.state = state;
      stayStart.at = env.time;
    } else if (state !== "idle" && env.time - stayStart.at > MAX_STAY_MS[state]) {
      fail(`stuck for ${env.time - stayStart.at} ms`);
    }
    // An idle sprite left alone decides something within a few minutes.
    const pointerNear = b.pointerWorldX !== null && Math.abs(b.pointerWorldX - b.worldX()) <= 300 && b.mouseGaze;
    if (state === "idle" && !b.quiet && !pointerNear && !b.locked && b.roaming) {
      longestFreeIdle = Math.max(longestFreeIdle, env.time - idleFreeSince);
    } else {
      idleFreeSince = env.time;
    }
    // Standing, walking or acting, the feet are on a ground line (the floor of
    // some window size, a perch) or where a drag left them.
    if ((state === "idle" || state === "walk" || state === "reacting") && !grounds.has(r.worldY)) fail(`feet at ${r.worldY}`);
    if (state === "walk") {
      const [min, max] = b.bounds();
      if (b.targetX < Math.min(min, max) || b.targetX > Math.max(min, max)) fail(`walk target ${b.targetX} outside the range`);
    }
    const plays = r.calls.length;
    if (plays !== lastPlays) {
      const hour = Math.floor(env.time / 3_600_000);
      playsByHour.set(hour, (playsByHour.get(hour) ?? 0) + 1);
      lastPlays = plays;
      r.calls.length = 0;
    }
  }
  b.dispose();
  expect(env.pendingFrames()).toBe(0);
  return { reactions, longestFreeIdle, playsByHour, ambientByHour };
}

describe("a full day", () => {
  it.each([
    ["human", true, 11],
    ["human", false, 12],
    ["pet", true, 13],
    ["pet", false, 14],
  ] as const)(
    "a %s sprite (gaze clips: %s) lives through a day without error or a stuck state",
    async (kind, gaze, seed) => {
      const { reactions, longestFreeIdle, playsByHour, ambientByHour } = await liveADay(kind, gaze, seed);
      // Something shows every hour of the day.
      for (let h = 0; h < 24; h++) expect(playsByHour.get(h) ?? 0, `hour ${h}`).toBeGreaterThan(0);
      expect(longestFreeIdle).toBeLessThan(4 * 60_000);
      // Ambient life goes on through most of the day (the user keeps it quiet or paused now and then).
      expect(ambientByHour.size).toBeGreaterThanOrEqual(16);
      const triggers = new Set(reactions.map((x) => x.trigger));
      for (const t of ["night", "morning", "water_reminder", "memory_high"]) expect(triggers).toContain(t);
    },
    120_000,
  );
});
