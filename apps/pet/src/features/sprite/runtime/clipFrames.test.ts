// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CLIP_STALL_MS, type ClipHost, clipFramesOf, createClipFrames } from "./clipFrames";

class Video {
  readonly waits = new Map<number, (t: number) => void>();
  private next = 1;
  requestVideoFrameCallback(cb: (t: number) => void): number {
    this.waits.set(this.next, cb);
    return this.next++;
  }
  cancelVideoFrameCallback(h: number): void {
    this.waits.delete(h);
  }
  frame(t: number): void {
    const ready = [...this.waits.values()];
    this.waits.clear();
    for (const cb of ready) cb(t);
  }
}

function host(first: Video | null = new Video()) {
  const listeners = new Set<() => void>();
  const h = {
    clipVideo: first as Video | null,
    onClipChange(l: () => void) {
      listeners.add(l);
      return () => listeners.delete(l);
    },
    show(v: Video | null) {
      h.clipVideo = v;
      for (const l of [...listeners]) l();
    },
    listeners,
  };
  return h satisfies ClipHost;
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("the clip's frames as a clock", () => {
  it("calls back once with the frame's time, and nothing more after it", () => {
    const h = host();
    const src = createClipFrames(h);
    const got: unknown[] = [];
    expect(src.playing()).toBe(true);
    src.request((t) => got.push(t), (why) => got.push(why));
    h.clipVideo!.frame(1234.5);
    h.clipVideo!.frame(1300);
    vi.advanceTimersByTime(CLIP_STALL_MS * 4);
    expect(got).toEqual([1234.5]);
    expect(h.listeners.size).toBe(0);
  });

  it.each([
    ["another element shows the clip", () => new Video()],
    ["no clip plays any more", () => null],
  ])("a wait ends as a stop when %s", (_, next) => {
    const h = host();
    const src = createClipFrames(h);
    const old = h.clipVideo!;
    const got: unknown[] = [];
    src.request((t) => got.push(t), (why) => got.push(why));
    h.show(next());
    expect(got).toEqual(["changed"]);
    expect(old.waits.size).toBe(0);
    old.frame(50);
    vi.advanceTimersByTime(CLIP_STALL_MS * 2);
    expect(got).toEqual(["changed"]);
  });

  it("keeps waiting when the element that shows the clip stays the same", () => {
    const h = host();
    const src = createClipFrames(h);
    const got: unknown[] = [];
    src.request((t) => got.push(t), (why) => got.push(why));
    h.show(h.clipVideo);
    h.clipVideo!.frame(7);
    expect(got).toEqual([7]);
  });

  it("gives a stalled clip up until its element brings a frame again; another element counts at once", () => {
    const h = host();
    const src = createClipFrames(h);
    const stalled = h.clipVideo!;
    const got: unknown[] = [];
    src.request((t) => got.push(t), (why) => got.push(why));
    vi.advanceTimersByTime(CLIP_STALL_MS - 1);
    expect(got).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(got).toEqual(["stalled"]);
    expect(src.playing()).toBe(false);
    stalled.frame(10);
    expect(src.playing()).toBe(true);
    src.request((t) => got.push(t), (why) => got.push(why));
    vi.advanceTimersByTime(CLIP_STALL_MS);
    expect(src.playing()).toBe(false);
    const other = new Video();
    h.clipVideo = other;
    expect(src.playing()).toBe(true);
    // The stalled element's own wait went with it.
    expect(stalled.waits.size).toBe(0);
  });

  it("asks the stalled element for no frame once it no longer shows the clip (paused, switched)", () => {
    const h = host();
    const src = createClipFrames(h);
    const stalled = h.clipVideo!;
    src.request(() => undefined, () => undefined);
    vi.advanceTimersByTime(CLIP_STALL_MS);
    expect([stalled.waits.size, h.listeners.size]).toEqual([1, 1]);
    h.show(null);
    expect([stalled.waits.size, h.listeners.size]).toEqual([0, 0]);
  });

  it("answers a request while nothing plays with a stop after the caller has returned", () => {
    const h = host(null);
    const src = createClipFrames(h);
    const got: unknown[] = [];
    expect(src.playing()).toBe(false);
    src.request((t) => got.push(t), (why) => got.push(why));
    expect(got).toEqual([]);
    vi.advanceTimersByTime(0);
    expect(got).toEqual(["changed"]);
  });

  it("a cancelled wait calls nothing and leaves nothing behind", () => {
    const h = host();
    const src = createClipFrames(h);
    const got: unknown[] = [];
    const handle = src.request((t) => got.push(t), (why) => got.push(why));
    src.cancel(handle);
    expect([h.clipVideo!.waits.size, h.listeners.size, vi.getTimerCount()]).toEqual([0, 0, 0]);
    h.show(new Video());
    vi.advanceTimersByTime(CLIP_STALL_MS * 2);
    expect(got).toEqual([]);
  });

  it("an element without frame callbacks does not count as a playing clip", () => {
    const h = { clipVideo: {}, onClipChange: () => () => undefined };
    expect(createClipFrames(h).playing()).toBe(false);
  });

  it("has clip frames only for a video sprite's renderer", () => {
    expect(clipFramesOf({ play() {} })).toBeNull();
    expect(clipFramesOf(null)).toBeNull();
  });
});
