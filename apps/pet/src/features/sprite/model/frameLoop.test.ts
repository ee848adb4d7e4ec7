import { FakeFrames } from "../../../test/fakeFrames";
import { FrameLoop, RESUME_MAX_DT_S } from "./frameLoop";


function setup(maxDt?: number) {
  const frames = new FakeFrames();
  const calls: { t: number; dt: number }[] = [];
  const loop = new FrameLoop(frames, (t, dt) => calls.push({ t, dt }), maxDt);
  return { frames, calls, loop };
}

describe("FrameLoop", () => {
  it("asks for no frame before the start, while held and after dispose", () => {
    const { frames, calls, loop } = setup();
    frames.run(100);
    expect(frames.requests).toBe(0);
    loop.start();
    frames.run(160);
    expect(calls).toHaveLength(10);
    loop.setHeld(true);
    expect(frames.pending.size).toBe(0);
    const asked = frames.requests;
    frames.run(10_000);
    expect(frames.requests).toBe(asked);
    expect(calls).toHaveLength(10);
    loop.setHeld(false);
    frames.run(32);
    expect(calls).toHaveLength(12);
    loop.dispose();
    expect(frames.pending.size).toBe(0);
    loop.setHeld(true);
    loop.setHeld(false);
    loop.start();
    loop.redraw();
    frames.run(100);
    expect(frames.pending.size).toBe(0);
    expect(calls).toHaveLength(12);
  });

  // How far the first frame after a hold moves on, after time passed in the hold
  // and before that first frame came.
  it.each([
    { what: "a 20-minute hold, first frame 16 ms later", held: 1_200_000, late: 16, maxDt: undefined, dt: 0.016 },
    { what: "a hold whose first frame is 2 s late", held: 60_000, late: 2000, maxDt: undefined, dt: RESUME_MAX_DT_S },
    { what: "a walker's limit below the resume limit", held: 60_000, late: 2000, maxDt: 0.05, dt: 0.05 },
    { what: "a frame time before the resume", held: 5000, late: -8, maxDt: undefined, dt: 0 },
  ])("resumes without a jump: $what", ({ held, late, maxDt, dt }) => {
    const { frames, calls, loop } = setup(maxDt);
    loop.start();
    frames.run(48);
    loop.setHeld(true);
    frames.jump(held);
    loop.setHeld(false);
    const cb = [...frames.pending.values()][0];
    frames.pending.clear();
    frames.t += late;
    cb(frames.t);
    expect(calls.at(-1)!.dt).toBeCloseTo(dt, 9);
  });

  it("takes whole steps after the first frame unless a limit is given", () => {
    const slow = setup();
    slow.loop.start();
    slow.frames.run(16);
    slow.frames.run(500, 500);
    expect(slow.calls.at(-1)!.dt).toBeCloseTo(0.5, 9);
    const capped = setup(0.1);
    capped.loop.start();
    capped.frames.run(16);
    capped.frames.run(500, 500);
    expect(capped.calls.at(-1)!.dt).toBeCloseTo(0.1, 9);
  });

  it("draws one frame of step 0 for a change made while held, and only one", () => {
    const { frames, calls, loop } = setup();
    loop.start();
    frames.run(32);
    loop.setHeld(true);
    const before = calls.length;
    loop.redraw();
    loop.redraw();
    frames.run(500);
    expect(calls.slice(before).map((c) => c.dt)).toEqual([0]);
    expect(frames.pending.size).toBe(0);
    // While running, the next frame shows the change anyway: no extra frame.
    loop.setHeld(false);
    frames.run(16);
    const asked = frames.requests;
    loop.redraw();
    expect(frames.requests).toBe(asked);
  });

  it("makes a redraw asked for just before the resume the loop's first frame", () => {
    const { frames, calls, loop } = setup();
    loop.start();
    frames.run(32);
    loop.setHeld(true);
    frames.jump(60_000);
    loop.redraw();
    loop.setHeld(false);
    expect(frames.pending.size).toBe(1);
    frames.run(64);
    expect(calls.slice(-4).map((c) => c.dt)).toEqual([0.016, 0.016, 0.016, 0.016]);
    expect(frames.pending.size).toBe(1);
  });

  it("drops a pending redraw when held again and when disposed", () => {
    const { frames, calls, loop } = setup();
    loop.setHeld(true);
    loop.redraw();
    loop.setHeld(false);
    loop.setHeld(true);
    frames.run(100);
    expect(calls).toEqual([]);
    loop.redraw();
    loop.dispose();
    frames.run(100);
    expect(calls).toEqual([]);
  });
});
