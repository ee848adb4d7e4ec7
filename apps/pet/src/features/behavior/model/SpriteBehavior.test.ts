// @vitest-environment node
import { describe, expect, it, vi } from "vitest";
import { idleActionFor, readActions } from "./actions";
import { makeBehavior, makeManifest, scriptedRandom } from "./testing";

// The fake window is 1280 x 800: the range is -580..580 and the floor line y = -300.
const FLOOR = -300;
const MIN_X = -580;
const MAX_X = 580;

describe("construction", () => {
  it("stands on the floor line at its home, idle with its resting action", () => {
    const { b, r } = makeBehavior({ options: { homeX: 120 } });
    expect([r.worldX, r.worldY]).toEqual([120, FLOOR]);
    expect(b.getState()).toBe("idle");
    expect(r.current).toBe("idle");
  });

  it.each([
    [null, 0],
    [2000, MAX_X],
    [-2000, MIN_X],
  ])("brings a saved home %s inside the range for the first position (x = %i)", (homeX, x) => {
    const { r } = makeBehavior({ options: { homeX } });
    expect(r.worldX).toBe(x);
  });

  it("sets the first dwell, ambient time and roaming walk from three draws", () => {
    const { b, env } = makeBehavior({ env: { random: scriptedRandom([0, 0, 0]) } });
    expect(b.dwellUntil - env.time).toBe(4000);
    expect(b.ambientNextAt - env.time).toBe(15_000);
    expect(b.walkNextAt - env.time).toBe(150_000);
    const late = makeBehavior({ env: { random: scriptedRandom([1, 1, 1]) } });
    expect(late.b.dwellUntil - late.env.time).toBe(10_000);
    expect(late.b.ambientNextAt - late.env.time).toBe(35_000);
    expect(late.b.walkNextAt - late.env.time).toBe(300_000);
  });

  it.each([
    ["the default action with a clip", { a: {}, walk: {}, idle: {} }, "a", "a"],
    ["walk when the default has no clip", { a: { alpha: false }, walk: {}, idle: {} }, "a", "walk"],
    ["idle after that", { a: { alpha: false }, idle: {} }, "a", "idle"],
    ["the first action with a clip", { a: { alpha: false }, z: {}, y: {} }, "a", "z"],
    ["the default when nothing has a clip", { a: { alpha: false }, b: { alpha: false } }, "b", "b"],
    ["idle when nothing has a clip and no default is named", { a: { alpha: false } }, undefined, "idle"],
  ])("rests with %s", (_, actions, defaultAction, expected) => {
    const m = makeManifest(actions, {});
    m.defaultAction = defaultAction;
    expect(idleActionFor(m)).toBe(expected);
  });

  it("counts only actions with a non-empty alpha clip that the renderer accepts as playable", () => {
    const m = makeManifest(["idle", "wave", "nod"]);
    (m.actions.nod as { alpha?: string }).alpha = "";
    const { b } = makeBehavior({ actions: ["idle", "wave", "nod", "peek"], rendererLacks: ["peek"] });
    expect(b.isPlayable("wave")).toBe(true);
    expect(b.isPlayable("peek")).toBe(false);
    expect(idleActionFor(m)).toBe("idle");
    expect(b.isPlayable("toString")).toBe(false);
  });

  it("counts an action with only a stacked-alpha clip as playable: the runtime plays it through its compositor", () => {
    const m = makeManifest({ wave: { alpha: false }, walk: { alpha: false }, idle: { alpha: false } });
    (m.actions.walk as { alphaMp4?: string }).alphaMp4 = "https://media.test/walk.mp4";
    expect(idleActionFor(m)).toBe("walk");
    expect(readActions(m).map((a) => [a.name, a.hasClip])).toEqual([["wave", false], ["walk", true], ["idle", false]]);
  });
});

describe("frame loop", () => {
  it("runs only after start, stops while paused and for good after dispose", async () => {
    const { b, env } = makeBehavior();
    await env.advance(100);
    expect(env.pendingFrames()).toBe(0);
    b.start();
    expect(env.pendingFrames()).toBe(1);
    b.setPaused(true);
    expect(env.pendingFrames()).toBe(0);
    await env.advance(1000);
    expect(env.pendingFrames()).toBe(0);
    b.setPaused(false);
    expect(env.pendingFrames()).toBe(1);
    b.dispose();
    expect(env.pendingFrames()).toBe(0);
    b.setPaused(false);
    b.start();
    expect(env.pendingFrames()).toBe(0);
  });

  it("moves a walking sprite 9 px over a 2-second gap between frames", async () => {
    const { b, r, env } = makeBehavior({ options: { roaming: false } });
    b.start();
    await env.advance(16);
    b.strollTo(400);
    await env.advance(16);
    const x0 = r.worldX;
    await env.advance(2000, 2000);
    expect(r.worldX - x0).toBeCloseTo(9, 9);
  });

  it("walks at 90 px/s", async () => {
    const { b, r, env } = makeBehavior({ options: { roaming: false } });
    b.start();
    b.strollTo(400);
    await env.advance(1000, 10);
    expect(r.worldX).toBeCloseTo(90, 6);
  });

  it("keeps a still sprite from touching the renderer's position or facing on every frame", async () => {
    const { b, r, env } = makeBehavior({ options: { roaming: false } });
    b.start();
    r.clear();
    await env.advance(3000);
    expect(r.calls.filter((c) => c.op !== "play")).toEqual([]);
  });

  it("lets what fell due during a 20-minute pause happen on the first frame after it", async () => {
    const { b, r, env } = makeBehavior({ actions: { idle: {}, walk: {}, drink: { triggers: ["water_reminder"] } } });
    b.start();
    b.setPaused(true);
    env.jump(3_600_000);
    await env.advance(100);
    expect(b.getState()).toBe("idle");
    b.setPaused(false);
    await env.advance(16);
    expect(b.getState()).toBe("reacting");
    expect(r.current).toBe("drink");
  });
});

describe("roaming", () => {
  it.each([0, 0.5, 0.999])("starts the first walk at the first idle frame after 150 + r x 150 s (r = %f)", async (r3) => {
    const { b, env } = makeBehavior({ env: { random: scriptedRandom([0.5, 0.5, r3], 0.9) } });
    const due = b.walkNextAt;
    expect(due - env.time).toBeCloseTo(150_000 + r3 * 150_000, 6);
    b.start();
    await env.advance(due - env.time - 16, 16);
    expect(b.getState()).not.toBe("walk");
    await env.advance(32, 16);
    expect(b.getState()).toBe("walk");
  });

  it.each([
    ["normal", "12:00", 0, 240_000],
    ["normal", "12:00", 1, 420_000],
    ["normal", "23:00", 0, 600_000],
    ["quiet", "23:00", 0, 1_080_000],
    ["quiet", "23:00", 1, 1_890_000],
    ["lively", "12:00", 0, 144_000],
    ["lively", "12:00", 1, 252_000],
    ["grumpy", "12:00", 0, 240_000],
  ])("waits between walks as a %s sprite at %s (r = %i): %i ms", (personality, wall, rv, wait) => {
    const { b, env } = makeBehavior({ env: { wallAtZero: wall } });
    b.setPersonality(personality);
    env.random = () => rv;
    b.scheduleNextWalk(env.time);
    expect(b.walkNextAt - env.time).toBeCloseTo(wait, 6);
  });

  it("walks a drawn further leg on arrival and schedules afresh after the last", async () => {
    const { b, env, r } = makeBehavior({ env: { random: scriptedRandom([0.5, 0.5, 0]) } });
    b.start();
    await env.advance(150_000 - 16, 16);
    // Draws: one further leg (0.1 < 0.4), its target, the next leg's target.
    env.random = scriptedRandom([0.1, 0.6, 0.3], 0.5);
    await env.advance(16, 16);
    expect(b.getState()).toBe("walk");
    expect(b.walkLegs).toBe(1);
    expect(b.targetX).toBeCloseTo(MIN_X + 0.6 * (MAX_X - MIN_X), 6);
    await env.advance(2000, 50); // 116 px at 90 px/s: arrived
    expect(b.getState()).toBe("walk");
    expect(b.walkLegs).toBe(0);
    expect(b.targetX).toBeCloseTo(MIN_X + 0.3 * (MAX_X - MIN_X), 6);
    const arrive = Math.abs(b.targetX - r.worldX) / 90;
    await env.advance(arrive * 1000 + 100, 50);
    expect(b.getState()).not.toBe("walk");
    expect(b.walkNextAt).toBeGreaterThan(env.time + 200_000);
  });

  it("drops a further leg when the walk is interrupted", async () => {
    const { b, env } = makeBehavior({
      actions: { idle: {}, walk: {}, tap: { triggers: ["click"] } },
      env: { random: scriptedRandom([0.5, 0.5, 0]) },
    });
    b.start();
    await env.advance(150_000 - 16, 16);
    env.random = scriptedRandom([0.1, 0.9], 0.5);
    await env.advance(16, 16);
    expect(b.walkLegs).toBe(1);
    b.reactToClick();
    expect(b.getState()).toBe("reacting");
    expect(b.walkLegs).toBe(0);
    b.setRoaming(false);
    await env.advance(3100, 50);
    expect(b.getState()).toBe("idle");
    b.setHomeX(b.worldX() + 200);
    b.goHome();
    await env.advance(3000, 50);
    expect(b.getState()).toBe("idle");
  });
});

describe("walking", () => {
  it.each([
    ["walk_left when it exists", ["idle", "walk_left", "walk_right", "walk", "run"], [], "walk_left"],
    ["walk after that", ["idle", "walk_right", "walk", "run"], [], "walk"],
    ["run after that", ["idle", "walk_right", "run"], [], "run"],
    ["the other direction's clip, mirrored", ["idle", "walk_right"], [], "walk_right"],
    ["the first action the renderer has", ["idle", "wave", "walk"], ["walk", "idle"], "wave"],
  ])("walks left with %s", (_, actions, lacks, clip) => {
    const { b, r } = makeBehavior({ actions, defaultAction: "idle", rendererLacks: lacks, options: { roaming: false } });
    b.strollTo(-300);
    expect(b.getState()).toBe("walk");
    expect(r.current).toBe(clip);
    expect(b.facing).toBe(-1);
    expect(r.facing).toBe(-1);
  });

  it("plays the resting action when nothing else can walk", () => {
    const { b, r } = makeBehavior({ actions: { idle: { alpha: false } }, options: { roaming: false } });
    b.strollTo(100);
    expect(r.current).toBe("idle");
  });

  it("walks home after 10 minutes without interaction when more than 60 px away", async () => {
    for (const [offset, walks] of [
      [61, true],
      [60, false],
    ] as const) {
      const { b, env } = makeBehavior({ options: { roaming: false, homeX: 0 } });
      b.setHomeX(offset);
      b.start();
      await env.advance(600_000, 1000);
      expect(b.getState()).not.toBe("walk");
      await env.advance(1000, 1000);
      expect(b.getState() === "walk").toBe(walks);
      expect(b.targetX).toBe(walks ? offset : 0);
    }
  });

  it("walks home whatever the roaming switch, but not when locked", async () => {
    const { b, env } = makeBehavior({ options: { roaming: false, homeX: 0, locked: true } });
    b.setHomeX(300);
    b.start();
    await env.advance(700_000, 1000);
    expect(b.getState()).toBe("idle");
    b.setLocked(false);
    await env.advance(1000, 1000);
    expect(b.getState()).toBe("walk");
  });

  it("does not keep restarting a walk home that lies beyond the range", async () => {
    const { b, env, r } = makeBehavior({ options: { roaming: false, homeX: 5000 } });
    expect(r.worldX).toBe(MAX_X);
    b.start();
    await env.advance(600_000, 1000);
    const states = new Set<string>();
    for (let i = 0; i < 200; i++) {
      await env.advance(16);
      states.add(b.getState());
    }
    expect(states.has("walk")).toBe(false);
  });

  it("ignores strollTo while walking, reacting, locked, quiet or paused", () => {
    const cases: [string, (b: ReturnType<typeof makeBehavior>["b"]) => void][] = [
      ["walking", (b) => b.strollTo(-400)],
      ["reacting", (b) => b.playAdhoc(["wave"])],
      ["locked", (b) => b.setLocked(true)],
      ["quiet", (b) => b.setQuiet(true)],
      ["paused", (b) => b.setPaused(true)],
    ];
    for (const [name, prepare] of cases) {
      const { b } = makeBehavior({ actions: ["idle", "walk", "wave"], options: { roaming: false } });
      prepare(b);
      const target = b.targetX;
      b.strollTo(300);
      expect(b.targetX === 300, name).toBe(false);
      expect(b.targetX, name).toBe(target);
    }
  });
});

describe("following the cursor", () => {
  it.each([
    [160, false],
    [161, true],
    [-161, true],
  ])("an idle sprite with the cursor %i px away walks: %s", async (dx, walks) => {
    const { b, env } = makeBehavior({ options: { roaming: false, followMouse: true, mouseGaze: false } });
    b.start();
    b.setPointer(dx, 0);
    await env.advance(16);
    expect(b.getState() === "walk").toBe(walks);
  });

  it.each([
    ["locked", { locked: true }, () => undefined],
    ["quiet", {}, (b: ReturnType<typeof makeBehavior>["b"]) => b.setQuiet(true)],
  ])("does not follow while %s", async (_, options, prepare) => {
    const { b, env } = makeBehavior({ options: { roaming: false, followMouse: true, mouseGaze: false, ...options } });
    prepare(b);
    b.start();
    b.setPointer(400, 0);
    await env.advance(500);
    expect(b.getState()).toBe("idle");
  });

  it("tracks the moving cursor and stops at its x, clamped into the range", async () => {
    const { b, r, env } = makeBehavior({ options: { roaming: false, followMouse: true, mouseGaze: false } });
    b.start();
    b.setPointer(300, 0);
    await env.advance(500);
    expect(r.worldX).toBeGreaterThan(0);
    b.setPointer(-300, 0);
    await env.advance(100);
    expect(b.targetX).toBe(-300);
    expect(b.facing).toBe(-1);
    b.setPointer(-2000, 0);
    await env.advance(10_000);
    expect(r.worldX).toBe(MIN_X);
    expect(b.getState()).toBe("idle");
    const states = new Set<string>();
    for (let i = 0; i < 100; i++) {
      await env.advance(16);
      states.add(b.getState());
    }
    expect([...states]).toEqual(["idle"]);
  });

  it("ends any walk when following is turned off and forgets the cursor", async () => {
    const { b, env } = makeBehavior({ options: { roaming: false, followMouse: true, homeX: 0 } });
    b.setHomeX(400);
    b.goHome();
    expect(b.getState()).toBe("walk");
    b.setFollowMouse(false);
    expect(b.getState()).toBe("idle");
    expect(b.pointerWorldX).toBeNull();
    b.start();
    await env.advance(600_100, 1000);
    expect(b.getState()).toBe("walk");
  });

  it("takes precedence over the gaze and gives way to trigger reactions", async () => {
    const { b, env, r } = makeBehavior({
      actions: { idle: {}, walk: {}, look_side: {}, drink: { triggers: ["water_reminder"] } },
      options: { roaming: false, followMouse: true },
    });
    b.start();
    b.setPointer(250, 0);
    await env.advance(16);
    expect(b.getState()).toBe("walk");
    await env.advance(5000);
    expect(r.current).toBe("look_side");
    env.jump(3_600_000);
    await env.advance(16);
    expect(r.current).toBe("drink");
  });
});

/** Puts the controller into a mode or a state that guards refuse in. */
function enterMode(b: ReturnType<typeof makeBehavior>["b"], mode: string) {
  if (mode === "not interactive") b.setInteractive(false);
  if (mode === "paused") b.setPaused(true);
  if (mode === "quiet") b.setQuiet(true);
  if (mode === "dragged" || mode === "falling") {
    // Pressed on the body and carried up: a drag, not a click.
    b.beginDrag(640, 300);
    b.drag(640, 200);
    if (mode === "falling") b.endDrag();
  }
}

describe("reactions and requests", () => {
  const ACTS = {
    idle: {},
    walk: {},
    wave: { durationMs: 1000 },
    tap: { triggers: ["click"], durationMs: 500 },
    peek: { durationMs: 2200 },
    tail_wag: {},
    jump: {},
  };

  it("plays ad-hoc requests for max(1500, duration) x max(1, multiplier)", () => {
    for (const [list, mult, until] of [
      [["wave"], 2, 3000],
      [["wave"], 1, 1500],
      [["wave"], 0.5, 1500],
      [["dance", "peek"], 1, 2200],
      [["wave"], Number.NaN, 1500],
    ] as const) {
      const { b, env, r } = makeBehavior({ actions: ACTS });
      expect(b.playAdhoc(list, mult)).toBe(true);
      expect(b.getState()).toBe("reacting");
      expect(b.reactUntil - env.time).toBe(until);
      expect(r.current).toBe(list[list.length - 1] === "peek" ? "peek" : "wave");
    }
  });

  it("refuses an ad-hoc request it cannot play and changes nothing", () => {
    const { b, r } = makeBehavior({ actions: ACTS, options: { roaming: false } });
    b.strollTo(200);
    r.clear();
    expect(b.playAdhoc(["dance"])).toBe(false);
    expect(b.getState()).toBe("walk");
    expect(r.calls).toEqual([]);
  });

  it.each(["paused", "quiet", "dragged", "falling"])("refuses ad-hoc requests while %s", (mode) => {
    const { b } = makeBehavior({ actions: ACTS });
    enterMode(b, mode);
    expect(b.getState()).toBe(mode === "dragged" || mode === "falling" ? mode : "idle");
    expect(b.playAdhoc(["wave"])).toBe(false);
  });

  it("answers a click with the click reaction, reporting it, for at least 1200 ms", async () => {
    const onReaction = vi.fn();
    const { b, env, r } = makeBehavior({ actions: ACTS, options: { onReaction, roaming: false } });
    b.strollTo(300);
    env.jump(1000);
    b.reactToClick();
    expect(b.getState()).toBe("reacting");
    expect(r.current).toBe("tap");
    expect(b.reactUntil - env.time).toBe(1200);
    expect(onReaction).toHaveBeenCalledWith({ trigger: "click", action: "tap", durationMs: 500 });
    expect(b.lastInteractionAt).toBe(env.time);
  });

  it.each([
    ["not interactive", false, false],
    ["paused", false, false],
    ["quiet", true, true],
    ["dragged", false, true],
    ["falling", false, true],
  ])("a click while %s reacts: %s, marks an interaction: %s", (mode, reacts, marks) => {
    const { b, env } = makeBehavior({ actions: ACTS });
    env.jump(5000);
    enterMode(b, mode);
    const before = b.lastInteractionAt;
    env.jump(10);
    b.reactToClick();
    expect(b.getState() === "reacting").toBe(reacts);
    expect(b.lastInteractionAt !== before).toBe(marks);
  });

  it.each([
    ["human", ["idle", "heart_hands", "nod", "comfort"], "comfort"],
    ["pet", ["idle", "sit", "roll", "groom"], "roll"],
  ] as const)("pats a %s sprite's head with its first playable head-pat action", (kind, actions, expected) => {
    const { b, r } = makeBehavior({ kind, actions: [...actions] });
    expect(b.reactToHeadPat()).toBe(true);
    expect(r.current).toBe(expected);
  });

  it.each(["quiet", "none playable", "not interactive", "paused"])("refuses a head pat when %s", (mode) => {
    const { b } = makeBehavior({ actions: mode === "none playable" ? ["idle", "walk"] : ["idle", "peek"] });
    if (mode === "quiet") b.setQuiet(true);
    if (mode === "not interactive") b.setInteractive(false);
    if (mode === "paused") b.setPaused(true);
    expect(b.reactToHeadPat()).toBe(false);
    expect(b.getState()).toBe("idle");
  });

  it("ends a reaction in idle, scheduling the next ambient time if it fell due meanwhile", async () => {
    const { b, env } = makeBehavior({ actions: ACTS, env: { random: scriptedRandom([0.5, 0, 0.5], 0) } });
    b.start();
    env.jump(14_000);
    b.playAdhoc(["peek"], 1);
    await env.advance(2200);
    expect(b.getState()).toBe("idle");
    expect(b.ambientNextAt).toBe(env.time + 15_000);
  });
});

describe("recall, home and perch", () => {
  it("recalls onto the floor line within the perch's range, keeps the perch and greets", () => {
    const { b, r, env } = makeBehavior({ actions: ["idle", "walk", "nod", "jump"] });
    b.setPerch({ minX: -100, maxX: 100, groundY: 50 });
    expect([r.worldX, r.worldY]).toEqual([0, 50]);
    b.recallTo(400);
    expect([r.worldX, r.worldY]).toEqual([100, FLOOR]);
    expect(b.perch).not.toBeNull();
    expect(b.getState()).toBe("reacting");
    expect(r.current).toBe("nod");
    expect(b.reactUntil - env.time).toBe(3000);
  });

  it("recalls from any state, locked or paused, and idles without a greeting clip", () => {
    const { b, r } = makeBehavior({ options: { locked: false } });
    b.beginDrag(640, 300);
    b.drag(700, 100);
    b.setLocked(true);
    b.setPaused(true);
    b.recallTo(-50);
    expect([r.worldX, r.worldY]).toEqual([-50, FLOOR]);
    expect(b.getState()).toBe("idle");
  });

  it("sends the sprite home on request, also quiet or paused, but not locked", () => {
    const cases = [
      ["quiet", true],
      ["paused", true],
      ["locked", false],
      ["no home", false],
    ] as const;
    for (const [mode, walks] of cases) {
      const { b, env } = makeBehavior({ options: { homeX: 0 } });
      b.setHomeX(mode === "no home" ? null : 250);
      if (mode === "quiet") b.setQuiet(true);
      if (mode === "paused") b.setPaused(true);
      if (mode === "locked") b.setLocked(true);
      env.jump(100);
      b.goHome();
      expect(b.getState() === "walk", mode).toBe(walks);
      expect(b.lastInteractionAt === env.time, mode).toBe(mode !== "no home");
    }
  });

  it.each([
    ["3 px lower", { minX: -200, maxX: 200, groundY: 97 }, false],
    ["4 px lower", { minX: -200, maxX: 200, groundY: 96 }, true],
    ["range shifted by 7 px", { minX: -193, maxX: 207, groundY: 100 }, false],
    ["range shifted by 8 px", { minX: -192, maxX: 208, groundY: 100 }, true],
    ["only the right end 8 px in", { minX: -200, maxX: 192, groundY: 100 }, true],
  ])("takes a perch %s: %s", (_, perch, moves) => {
    const { b, r } = makeBehavior({ options: { homeX: -200 } });
    b.setPerch({ minX: -200, maxX: 200, groundY: 100 });
    expect([r.worldX, r.worldY]).toEqual([-200, 100]);
    b.setPerch(perch);
    const kept = moves ? perch : { minX: -200, maxX: 200, groundY: 100 };
    expect(b.perch).toEqual(kept);
    expect([r.worldX, r.worldY]).toEqual([Math.max(kept.minX, -200), kept.groundY]);
  });

  it("drops back to the floor within the window when the perch goes, and clamps a walk's target", () => {
    const { b, r } = makeBehavior({ options: { roaming: false } });
    b.setPerch({ minX: 100, maxX: 300, groundY: 0 });
    expect([r.worldX, r.worldY]).toEqual([100, 0]);
    b.strollTo(280);
    b.setPerch({ minX: 100, maxX: 200, groundY: 0 });
    expect(b.targetX).toBe(200);
    b.setPerch(null);
    expect([r.worldX, r.worldY]).toEqual([100, FLOOR]);
  });
});

describe("modes", () => {
  it.each([
    ["quiet on", "walk", "idle", (b: ReturnType<typeof makeBehavior>["b"]) => b.setQuiet(true)],
    ["quiet on", "reacting", "idle", (b: ReturnType<typeof makeBehavior>["b"]) => b.setQuiet(true)],
    ["roaming off", "walk", "idle", (b: ReturnType<typeof makeBehavior>["b"]) => b.setRoaming(false)],
    ["roaming off", "reacting", "reacting", (b: ReturnType<typeof makeBehavior>["b"]) => b.setRoaming(false)],
    ["lock on", "walk", "idle", (b: ReturnType<typeof makeBehavior>["b"]) => b.setLocked(true)],
    ["lock on", "dragged", "idle", (b: ReturnType<typeof makeBehavior>["b"]) => b.setLocked(true)],
    ["interaction off", "dragged", "idle", (b: ReturnType<typeof makeBehavior>["b"]) => b.setInteractive(false)],
    ["interaction off", "walk", "walk", (b: ReturnType<typeof makeBehavior>["b"]) => b.setInteractive(false)],
    ["pause", "walk", "walk", (b: ReturnType<typeof makeBehavior>["b"]) => b.setPaused(true)],
  ])("%s while %s leaves it %s", (_, from, to, change) => {
    const { b, r } = makeBehavior({ actions: ["idle", "walk", "wave"] });
    if (from === "walk") b.strollTo(300);
    if (from === "reacting") b.playAdhoc(["wave"]);
    if (from === "dragged") {
      b.beginDrag(640, 400);
      b.drag(700, 300);
    }
    expect(b.getState()).toBe(from);
    change(b);
    expect(b.getState()).toBe(to);
    if (from === "dragged" && to === "idle") expect(r.worldY).toBe(FLOOR);
  });

  it("does nothing of its own accord in quiet mode but still looks at the cursor", async () => {
    const { b, r, env } = makeBehavior({
      actions: { idle: {}, walk: {}, look_side: {}, yawn: {}, sit: {}, drink: { triggers: ["water_reminder"] } },
      options: { homeX: 0, followMouse: true },
    });
    b.setHomeX(400);
    b.setQuiet(true);
    b.start();
    await env.advance(4 * 3_600_000, 1000);
    expect(r.plays().every((p) => p === "idle")).toBe(true);
    b.setPointer(-200, -250);
    await env.advance(16);
    expect(r.current).toBe("look_side");
  });
});
