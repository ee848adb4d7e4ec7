import type { ScreenBounds, ScreenRect, SpriteRenderer } from "./manifest";
import { FakeFrames } from "../../../test/fakeFrames";
import { PetWalker, walkClipOf } from "./petWalker";

class FakeRenderer implements SpriteRenderer {
  worldX = 0;
  worldY = 0;
  facing = 1;
  played: string[] = [];
  constructor(private readonly clips: string[], readonly screenBoundsPx: ScreenBounds = { halfW: 960, halfH: 540 }) {}
  async load() {}
  play(name: string) {
    this.played.push(name);
  }
  hasAction(name: string) {
    return this.clips.includes(name);
  }
  setFacing(d: number) {
    this.facing = d >= 0 ? 1 : -1;
  }
  setPositionPx(x: number, y: number) {
    this.worldX = x;
    this.worldY = y;
  }
  getScreenRect(): ScreenRect | null {
    return null;
  }
  setUserScale() {}
  dispose() {}
}


function setup(clips = ["idle", "walk"], randoms: number[] = [0.5]) {
  const r = new FakeRenderer(clips);
  const frames = new FakeFrames();
  let i = 0;
  const w = new PetWalker(r, {}, frames, () => randoms[Math.min(i++, randoms.length - 1)]);
  return { r, frames, w };
}

describe("PetWalker", () => {
  it("starts idle on the ground line at the centre", () => {
    const { r, w } = setup();
    expect([r.worldX, r.worldY]).toEqual([0, -440]);
    expect(w.getState()).toBe("idle");
    expect(r.played).toEqual(["idle"]);
  });

  it("dwells 2 to 6 s, then walks at 90 px/s and idles on arrival", () => {
    // dwell 2000 + 0 * 4000; target -900 + 0.5611 * 1800 = 110 (about 100 px away after the dwell)
    const { r, frames, w } = setup(["idle", "walk"], [0, 0.5611111111, 0.9]);
    w.start();
    frames.run(1990);
    expect(w.getState()).toBe("idle");
    frames.run(20);
    expect(w.getState()).toBe("walk");
    expect(r.played.at(-1)).toBe("walk");
    expect(r.facing).toBe(1);
    frames.run(1100);
    expect(w.getState()).toBe("walk");
    frames.run(150);
    expect(w.getState()).toBe("idle");
    expect(r.worldX).toBeCloseTo(110, 6);
  });

  it("slows down instead of jumping when frames come late", () => {
    const { r, frames, w } = setup(["idle", "walk"], [0, 1]);
    w.start();
    frames.run(2016);
    const x0 = r.worldX;
    frames.run(500, 500);
    expect(r.worldX - x0).toBeCloseTo(9, 6);
  });

  it.each([
    [["idle", "walk", "run"], "walk"],
    [["idle", "run"], "run"],
    [["idle"], "idle"],
  ])("walks with the clip of %j: %s", (clips, clip) => {
    expect(walkClipOf(new FakeRenderer(clips))).toBe(clip);
  });

  it("keeps the dragged feet 60 px inside every edge and stays where it was let go", () => {
    const { r, w } = setup();
    w.beginDrag(-500, 5000);
    expect(w.getState()).toBe("dragged");
    expect([r.worldX, r.worldY]).toEqual([-900, -480]);
    w.drag(3000, -100);
    expect([r.worldX, r.worldY]).toEqual([900, 480]);
    w.drag(960, 340);
    w.endDrag();
    expect(w.getState()).toBe("idle");
    expect([r.worldX, r.worldY]).toEqual([0, 200]);
  });

  it("ignores drags while not interactive and ends a drag when interaction is switched off", () => {
    const { r, w } = setup();
    w.setInteractive(false);
    w.beginDrag(100, 100);
    expect(w.getState()).toBe("idle");
    expect(r.worldY).toBe(-440);
    w.setInteractive(true);
    w.beginDrag(100, 100);
    w.setInteractive(false);
    expect(w.getState()).toBe("idle");
  });

  it("stands where it is while paused and walks on from there without a jump", () => {
    // dwell 2000 ms; target -900 + 1 * 1800 = 900
    const { r, frames, w } = setup(["idle", "walk"], [0, 1]);
    w.start();
    frames.run(2016 + 1000);
    expect(w.getState()).toBe("walk");
    w.setPaused(true);
    expect(frames.pending.size).toBe(0);
    const x0 = r.worldX;
    frames.run(60_000);
    expect(frames.pending.size).toBe(0);
    expect(r.worldX).toBe(x0);
    expect(w.getState()).toBe("walk");
    w.setPaused(false);
    frames.run(16);
    expect(r.worldX - x0).toBeCloseTo(90 * 0.016, 6);
    frames.run(1000);
    expect(r.worldX - x0).toBeCloseTo(90 * 1.016, 6);
  });

  it("takes no drag while paused, and ends a dwell that ran out during the pause on the first frame", () => {
    const { r, frames, w } = setup(["idle", "walk"], [0, 1]);
    w.start();
    w.setPaused(true);
    w.beginDrag(100, 100);
    expect(w.getState()).toBe("idle");
    expect([r.worldX, r.worldY]).toEqual([0, -440]);
    frames.run(10_000);
    expect(w.getState()).toBe("idle");
    w.setPaused(false);
    frames.run(16);
    expect(w.getState()).toBe("walk");
    expect(w.isPaused()).toBe(false);
  });

  it("lets a drag begun before the pause go on and end", () => {
    const { r, frames, w } = setup();
    w.start();
    w.beginDrag(960, 540);
    w.setPaused(true);
    w.drag(1060, 440);
    expect([r.worldX, r.worldY]).toEqual([100, 100]);
    w.endDrag();
    expect(w.getState()).toBe("idle");
    frames.run(10_000);
    expect([r.worldX, r.worldY]).toEqual([100, 100]);
  });

  it("stops its frame loop at dispose", () => {
    const { frames, w } = setup();
    w.start();
    frames.run(32);
    w.dispose();
    expect(frames.pending.size).toBe(0);
  });
});
