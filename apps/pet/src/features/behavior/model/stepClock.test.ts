// @vitest-environment node
import { describe, expect, it } from "vitest";
import { CLIP_STALL_MS } from "../../sprite";
import type { BehaviorState } from "./SpriteBehavior";
import { stepSourceFor } from "./stepClock";
import { makeBehavior } from "./testing";

const FLOOR = -300;
const client = (x: number, y: number): [number, number] => [x + 640, 400 - y];

describe("which frames drive the controller", () => {
  it.each<[BehaviorState, boolean, "clip" | "animation"]>([
    ["idle", true, "clip"],
    ["walk", true, "clip"],
    ["reacting", true, "clip"],
    ["falling", true, "clip"],
    ["dragged", true, "animation"],
    ["idle", false, "animation"],
    ["walk", false, "animation"],
    ["falling", false, "animation"],
    ["dragged", false, "animation"],
  ])("%s with a clip playing: %s → %s", (state, playing, source) => {
    expect(stepSourceFor(state, playing)).toBe(source);
  });
});

/** A stroll from 0 toward x = 400 over `ms`, on clip frames at `clipFps` or on animation frames every `frameMs`. */
async function strollFor(ms: number, how: { clipFps?: number; frameMs?: number }) {
  const { b, r, env } = makeBehavior({
    options: { roaming: false },
    env: how.clipFps ? { clip: { fps: how.clipFps } } : {},
  });
  b.start();
  b.strollTo(400);
  r.clear();
  await env.advance(ms, how.frameMs ?? 1000);
  return { b, r, env, writes: r.calls.filter((c) => c.op === "setPositionPx").length };
}

describe("walking on the clip's frames", () => {
  it.each([
    ["a 15 fps clip", { clipFps: 15 }, 30],
    ["a 60 fps clip", { clipFps: 60 }, 120],
    ["a 24 fps clip", { clipFps: 24 }, 48],
    ["animation frames every 16 ms", { frameMs: 16 }, 125],
    ["animation frames every 50 ms", { frameMs: 50 }, 40],
  ])("covers 180 px in 2 s on %s, one position write per frame", async (_, how, frames) => {
    const { r, writes } = await strollFor(2000, how);
    expect(r.worldX).toBeCloseTo(180, 6);
    expect(writes).toBe(frames);
  });

  it("arrives on the clip's frames and stands still after it", async () => {
    const { b, r, env } = await strollFor(4000, { clipFps: 15 });
    expect([r.worldX, b.getState()]).toEqual([360, "walk"]);
    await env.advance(1000, 1000);
    expect([r.worldX, b.getState()]).toEqual([400, "idle"]);
    r.clear();
    await env.advance(2000, 1000);
    expect(r.calls.filter((c) => c.op === "setPositionPx")).toEqual([]);
  });

  it("goes over to animation frames when the clip stops between two frames, and back when it plays again", async () => {
    const { b, r, env } = await strollFor(1000, { clipFps: 15 });
    const clip = env.clipHost!;
    expect(b.stepClock.source).toBe("clip");
    await env.advance(20, 20);
    clip.stop();
    // The very next animation frame moves it on: the stop does not hold up the walk.
    expect(b.stepClock.source).toBe("animation");
    r.clear();
    await env.advance(16, 16);
    expect(r.worldX).toBeCloseTo(90 * 1.036, 6);
    await env.advance(464, 16);
    expect(r.calls.filter((c) => c.op === "setPositionPx").length).toBe(30);
    clip.play(env.time);
    await env.advance(16, 16);
    expect(b.stepClock.source).toBe("clip");
    r.clear();
    await env.advance(1000, 16);
    expect(r.calls.filter((c) => c.op === "setPositionPx").length).toBe(15);
    expect(r.worldX).toBeCloseTo(90 * 2.5, 6);
  });

  it("follows the clip onto the element of the next action at once", async () => {
    const { b, r, env } = await strollFor(500, { clipFps: 15 });
    const clip = env.clipHost!;
    const old = clip.video;
    clip.switchElement(env.time);
    expect(old.waiting).toBe(0);
    expect(b.stepClock.source).toBe("clip");
    expect(clip.video.waiting).toBe(1);
    await env.advance(1000 / 15, 1000);
    // A step on the new element's first frame, for all the time since the last one.
    expect(r.worldX).toBeCloseTo((90 * (env.time - 1000)) / 1000, 6);
  });

  it("steps on animation frames while the clip stalls, and on the clip again once it brings a frame", async () => {
    const { b, r, env } = await strollFor(500, { clipFps: 15 });
    const clip = env.clipHost!;
    clip.stalled = true;
    await env.advance(CLIP_STALL_MS + 1, 1000);
    expect(b.stepClock.source).toBe("animation");
    const x = r.worldX;
    await env.advance(300, 16);
    // Steps resumed on animation frames; the stalled wait lost at most one capped step.
    expect(r.worldX - x).toBeCloseTo(27, 0);
    expect(b.stepClock.source).toBe("animation");
    clip.unstall(env.time);
    await env.advance(1000 / 15 + 16, 16);
    expect(b.stepClock.source).toBe("clip");
  });

  it("on a paused and a disposed controller, waits on neither source and leaves no listener on the clip", async () => {
    const { b, env } = await strollFor(500, { clipFps: 15 });
    const clip = env.clipHost!;
    expect([clip.video.waiting, clip.listening]).toEqual([1, 1]);
    b.setPaused(true);
    expect([clip.video.waiting, clip.listening, env.pendingFrames(), b.stepClock.source]).toEqual([0, 0, 0, null]);
    b.setPaused(false);
    expect(b.stepClock.source).toBe("clip");
    b.dispose();
    expect([clip.video.waiting, clip.listening, env.pendingFrames()]).toEqual([0, 0, 0]);
    await env.advance(1000, 16);
    expect([clip.video.waiting, env.pendingFrames()]).toEqual([0, 0]);
  });
});

describe("drag and fall with a clip playing", () => {
  it("is carried on animation frames and falls on the clip's frames once let go", async () => {
    const { b, r, env } = makeBehavior({ env: { clip: { fps: 15 } } });
    b.start();
    await env.advance(100, 16);
    expect(b.stepClock.source).toBe("clip");
    b.beginDrag(...client(0, FLOOR));
    expect(b.stepClock.source).toBe("animation");
    await env.advance(60, 60);
    // Each pointer move is drawn at once, not at the clip's next frame.
    b.drag(...client(0, FLOOR + 150));
    expect(r.worldY).toBe(FLOOR + 150);
    await env.advance(600, 60);
    b.drag(...client(0, FLOOR + 150));
    b.endDrag();
    expect([b.getState(), b.stepClock.source]).toEqual(["falling", "clip"]);
    await env.advance(1000, 1000);
    expect([b.getState(), r.worldY]).toEqual(["idle", FLOOR]);
  });

  it.each([15, 30])("falls the same path at %i fps as at 60", async (fps) => {
    const path = async (clipFps: number | null) => {
      const { b, r, env } = makeBehavior({ env: clipFps ? { clip: { fps: clipFps } } : {} });
      b.start();
      b.beginDrag(...client(0, FLOOR));
      b.drag(...client(0, FLOOR + 400));
      await env.advance(1000, 100);
      b.drag(...client(0, FLOOR + 400));
      b.endDrag();
      const samples: number[] = [];
      for (let i = 0; i < 6; i++) {
        await env.advance(200, 1000 / 60);
        samples.push(r.worldY);
      }
      return samples;
    };
    const reference = await path(null);
    const sampled = await path(fps);
    expect(sampled.map((y) => Math.round(y * 1000) / 1000)).toEqual(reference.map((y) => Math.round(y * 1000) / 1000));
    expect(reference[reference.length - 1]).toBe(FLOOR);
  });
});
