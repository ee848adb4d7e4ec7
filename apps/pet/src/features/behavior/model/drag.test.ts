// @vitest-environment node
import { describe, expect, it } from "vitest";
import type { SpriteBehavior } from "./SpriteBehavior";
import { type FakeEnv, makeBehavior } from "./testing";

// The fake window is 1280 x 800: client (cx, cy) is world (cx - 640, 400 - cy);
// the floor line is world y = -300, the range -580..580.
const FLOOR = -300;
const client = (x: number, y: number): [number, number] => [x + 640, 400 - y];

/** Picks the sprite up at its feet and carries it to the world point, then holds it still until it has no speed. */
async function carry(b: SpriteBehavior, env: FakeEnv, x: number, y: number) {
  b.beginDrag(...client(b.worldX(), b.worldY()));
  await env.advance(60, 60);
  b.drag(...client(x, y + 100));
  for (let i = 0; i < 40; i++) {
    await env.advance(60, 60);
    b.drag(...client(x, y));
  }
}

/** One poll later the cursor has moved by (dx, dy): the sample's velocity is 0.35 x d / 0.06 s. */
async function flick(b: SpriteBehavior, env: FakeEnv, dx: number, dy: number) {
  await env.advance(60, 60);
  b.drag(...client(b.lastDragX + dx, b.lastDragY + dy));
}

function trace(b: SpriteBehavior, env: FakeEnv, frameMs: number) {
  const samples: { t: number; y: number; vy: number; bounced: boolean; state: string }[] = [];
  const t0 = env.time;
  return {
    samples,
    async run(ms: number) {
      const end = env.time + ms;
      while (env.time < end) {
        await env.advance(frameMs, frameMs);
        samples.push({ t: (env.time - t0) / 1000, y: b.worldY(), vy: b.fallVy, bounced: b.bounced, state: b.getState() });
      }
    },
  };
}

describe("a press that does not move", () => {
  it.each([
    [0, 0, false],
    [4, -4, false],
    [5, 0, true],
    [0, -5, true],
  ])("moving the cursor by (%i, %i) px lifts the sprite: %s", async (dx, dy, lifts) => {
    const { b, r, env } = makeBehavior({ actions: { idle: {}, walk: {}, tap: { triggers: ["click"] }, surprised: {} } });
    b.start();
    env.jump(1000);
    const [cx, cy] = client(0, -200); // on the body, 100 px above the feet
    b.beginDrag(cx, cy);
    r.clear();
    await env.advance(60, 60);
    b.drag(cx + dx, cy + dy);
    b.endDrag();
    if (lifts) {
      expect(r.calls).toContainEqual({ op: "play", name: "surprised" });
      expect(b.getState()).toBe("falling");
    } else {
      expect(r.calls.filter((c) => c.op !== "play")).toEqual([]);
      expect([r.worldX, r.worldY]).toEqual([0, FLOOR]);
      expect(b.getState()).toBe("idle");
      b.reactToClick();
      expect(r.current).toBe("tap");
    }
  });

  it("lets a sprite caught in mid-air drop again from rest", async () => {
    const { b, r, env } = makeBehavior();
    b.start();
    await carry(b, env, 100, 0);
    await flick(b, env, 100, 0);
    b.endDrag();
    await env.advance(48, 16);
    expect(b.getState()).toBe("falling");
    const [x, y] = [r.worldX, r.worldY];
    b.beginDrag(...client(x, y + 50));
    expect(b.getState()).toBe("dragged");
    expect([b.dragVx, b.dragVy]).toEqual([0, 0]);
    b.endDrag();
    expect([r.worldX, r.worldY]).toEqual([x, y]);
    expect(b.getState()).toBe("falling");
    expect([b.fallVx, b.fallVy]).toEqual([0, 0]);
  });
});

describe("dragging", () => {
  it.each([
    ["surprised", ["idle", "jump", "alert", "peek", "surprised"]],
    ["peek", ["idle", "jump", "alert", "peek"]],
    ["alert", ["idle", "jump", "alert"]],
    ["jump", ["idle", "jump"]],
    ["idle", ["idle", "walk"]],
  ])("shows %s while carried", async (clip, actions) => {
    const { b, r, env } = makeBehavior({ actions, defaultAction: "idle" });
    await carry(b, env, 0, 0);
    expect(r.current).toBe(clip);
  });

  it.each([
    ["locked", (b: SpriteBehavior) => b.setLocked(true)],
    ["paused", (b: SpriteBehavior) => b.setPaused(true)],
    ["not interactive", (b: SpriteBehavior) => b.setInteractive(false)],
  ])("does not start while %s", (_, prepare) => {
    const { b } = makeBehavior();
    prepare(b);
    b.beginDrag(640, 700);
    b.drag(700, 300);
    expect(b.getState()).toBe("idle");
  });

  it("hangs the feet from the cursor within the range and 60 px from the top and bottom edges", async () => {
    const { b, r, env } = makeBehavior();
    await carry(b, env, 0, 0);
    for (const [cx, cy, x, y] of [
      [1000, 100, 360, 300],
      [1279, -50, 580, 340],
      [0, 900, -580, -340],
    ]) {
      await env.advance(60, 60);
      b.drag(cx, cy);
      expect([r.worldX, r.worldY]).toEqual([x, y]);
    }
  });

  it("smooths the cursor's velocity, counting samples closer than 8 ms as 8 ms apart", async () => {
    const { b, env } = makeBehavior();
    await carry(b, env, 0, 0);
    expect(Math.abs(b.dragVx)).toBeLessThan(1e-3);
    await env.advance(60, 60);
    b.drag(...client(30, 0));
    expect(b.dragVx).toBeCloseTo(0.35 * 30 / 0.06, 1);
    const v1 = b.dragVx;
    await env.advance(1, 1);
    b.drag(...client(38, 0));
    expect(b.dragVx).toBeCloseTo(0.65 * v1 + 0.35 * 8 / 0.008, 1);
  });

  it("starts every drag with zero velocity", async () => {
    const { b, env } = makeBehavior();
    await carry(b, env, 0, 0);
    await flick(b, env, 200, 0);
    b.endDrag();
    await env.advance(2000);
    b.beginDrag(...client(b.worldX(), b.worldY()));
    expect([b.dragVx, b.dragVy]).toEqual([0, 0]);
  });

  it("keeps following drag and release while paused; the fall waits for the pause to end", async () => {
    const { b, r, env } = makeBehavior();
    b.start();
    await carry(b, env, 0, 100);
    b.setPaused(true);
    await env.advance(60, 60);
    b.drag(...client(50, 100));
    expect(r.worldX).toBe(50);
    b.endDrag();
    expect(b.getState()).toBe("falling");
    await env.advance(1000);
    expect(r.worldY).toBe(100);
    b.setPaused(false);
    await env.advance(1000);
    expect([r.worldY, b.getState()]).toEqual([FLOOR, "idle"]);
  });
});

describe("release", () => {
  it("falls from 180 px with no speed for about 0.34 s, hits at about 1073 px/s, bounces about 14 px once and lands", async () => {
    const { b, r, env } = makeBehavior();
    b.start();
    await carry(b, env, 0, FLOOR + 180);
    b.endDrag();
    expect(b.getState()).toBe("falling");
    const tr = trace(b, env, 1);
    await tr.run(1000);
    const hit = tr.samples.findIndex((s) => s.bounced);
    expect(tr.samples[hit].t).toBeCloseTo(0.335, 2);
    expect(tr.samples[hit].vy / 0.28).toBeCloseTo(1073, -1);
    const peak = Math.max(...tr.samples.slice(hit).map((s) => s.y)) - FLOOR;
    expect(peak).toBeGreaterThan(13);
    expect(peak).toBeLessThan(15);
    expect(b.getState()).toBe("idle");
    expect(r.worldY).toBe(FLOOR);
  });

  it.each([
    [18, false],
    [20, true],
  ])("from %i px it bounces: %s", async (height, bounces) => {
    const { b, env } = makeBehavior();
    b.start();
    await carry(b, env, 0, FLOOR + height);
    b.endDrag();
    const tr = trace(b, env, 1);
    await tr.run(400);
    expect(tr.samples.some((s) => s.bounced)).toBe(bounces);
    expect(b.getState()).toBe("idle");
  });

  it.each([
    [4, "idle"],
    [5, "falling"],
    [-40, "idle"],
  ])("released %i px above the ground line with no speed it is %s", async (height, state) => {
    const { b, r, env } = makeBehavior();
    b.start();
    await carry(b, env, 0, FLOOR + height);
    b.endDrag();
    expect(b.getState()).toBe(state);
    expect(r.worldY).toBe(FLOOR + height);
  });

  it("idles and walks on 40 px below the floor line until something puts it back", async () => {
    const { b, r, env } = makeBehavior({ options: { roaming: false } });
    b.start();
    await carry(b, env, 0, FLOOR - 40);
    b.endDrag();
    b.strollTo(200);
    await env.advance(3000);
    expect([r.worldX, r.worldY]).toEqual([200, FLOOR - 40]);
    b.setPerch({ minX: -500, maxX: 500, groundY: FLOOR + 20 });
    expect(r.worldY).toBe(FLOOR + 20);
  });

  it("released on the ground at 500 px/s sideways, it lands at once a few pixels further", async () => {
    const { b, r, env } = makeBehavior();
    b.start();
    b.beginDrag(...client(0, FLOOR));
    await env.advance(60, 60);
    b.drag(...client((500 * 0.06) / 0.35, FLOOR));
    expect(b.dragVx).toBeCloseTo(500, 6);
    const x0 = r.worldX;
    b.endDrag();
    expect(b.getState()).toBe("falling");
    expect(b.facing).toBe(1);
    await env.advance(16, 16);
    expect(b.getState()).toBe("idle");
    expect(r.worldY).toBe(FLOOR);
    expect(r.worldX - x0).toBeGreaterThan(2);
    expect(r.worldX - x0).toBeLessThan(10);
  });

  it("thrown at the right side at 1000 px/s, it comes back at half the speed facing left", async () => {
    const { b, r, env } = makeBehavior();
    b.start();
    await carry(b, env, 400, 100);
    await flick(b, env, (1000 * 0.06) / 0.35, 0);
    b.endDrag();
    expect(b.fallVx).toBeCloseTo(1000, 1);
    await env.advance(16, 16);
    expect(r.worldX).toBe(580);
    expect(b.fallVx).toBeCloseTo(-0.5 * 1000 * Math.pow(0.35, 0.016), 3);
    expect([b.facing, r.facing]).toEqual([-1, -1]);
  });

  it.each([
    ["3000 px/s to the left", -1100, 0, -(3000 * 0.06) / 0.35, 0],
    ["1000 px/s to the right", 1000, 0, (1000 * 0.06) / 0.35, 0],
    ["100 px/s to the right: not a throw", 0, 0, (100 * 0.06) / 0.35, 0],
    ["2000 px/s upward", 0, 900, 0, (2000 * 0.06) / 0.35],
    ["500 px/s upward", 0, 500, 0, (500 * 0.06) / 0.35],
    ["1000 px/s downward", 0, 0, 0, -(1000 * 0.06) / 0.35],
  ])("a measured %s leaves as (%i, %i)", async (_, vx, vy, dx, dy) => {
    const { b, env } = makeBehavior();
    await carry(b, env, 100, 0);
    await flick(b, env, dx, dy);
    b.endDrag();
    expect(b.getState()).toBe("falling");
    expect(b.fallVx).toBeCloseTo(vx, 0);
    expect(b.fallVy).toBeCloseTo(vy, 0);
  });

  it("on a perch it is carried only within the perch's range and falls back onto the perch line", async () => {
    const { b, r, env } = makeBehavior();
    b.start();
    b.setPerch({ minX: -100, maxX: 100, groundY: 50 });
    await carry(b, env, 400, 200);
    expect([r.worldX, r.worldY]).toEqual([100, 200]);
    b.endDrag();
    await env.advance(2000);
    expect([r.worldX, r.worldY, b.getState()]).toEqual([100, 50, "idle"]);
  });

  it("a perch removed while falling is stored, and the fall goes on to the floor line", async () => {
    const { b, r, env } = makeBehavior();
    b.start();
    b.setPerch({ minX: -100, maxX: 100, groundY: 50 });
    await carry(b, env, 0, 200);
    b.endDrag();
    await env.advance(32);
    b.setPerch(null);
    expect(b.perch).toBeNull();
    expect(b.getState()).toBe("falling");
    await env.advance(2000);
    expect([r.worldY, b.getState()]).toEqual([FLOOR, "idle"]);
  });

  it("falls asleep as it falls at night when it has a sleep clip", async () => {
    const { b, r, env } = makeBehavior({ actions: ["idle", "walk", "sleep"], env: { wallAtZero: "23:30" } });
    await carry(b, env, 0, 100);
    b.endDrag();
    expect(r.current).toBe("sleep");
  });
});
