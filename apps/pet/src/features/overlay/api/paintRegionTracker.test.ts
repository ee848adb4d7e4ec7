import { FakeFrames } from "../../../test/fakeFrames";
import { STILL_CANVAS_ATTRIBUTE } from "../../sprite";
import type { Box } from "../model/paintRegion";
import {
  CLIP_FRAME_WAIT_MS,
  measurePaintedBoxes,
  type PaintRegionTracker,
  SETTLE_FRAMES,
  trackPaintRegion,
} from "./paintRegionTracker";

type Rect = { left: number; top: number; width: number; height: number };

function place(el: HTMLElement, r: Rect) {
  el.getBoundingClientRect = () =>
    ({ ...r, x: r.left, y: r.top, right: r.left + r.width, bottom: r.top + r.height, toJSON: () => r }) as DOMRect;
}

function element(tag: string, style: Partial<CSSStyleDeclaration>, r: Rect, text?: string): HTMLElement {
  const el = document.createElement(tag);
  Object.assign(el.style, style);
  if (text) el.textContent = text;
  place(el, r);
  return el;
}

/** Animation frames run by hand. */
function frames() {
  let next = 1;
  const queue = new Map<number, FrameRequestCallback>();
  vi.spyOn(window, "requestAnimationFrame").mockImplementation((cb) => {
    queue.set(next, cb);
    return next++;
  });
  vi.spyOn(window, "cancelAnimationFrame").mockImplementation((h) => void queue.delete(h));
  return {
    get pending() {
      return queue.size;
    },
    run() {
      const due = [...queue.values()];
      queue.clear();
      for (const cb of due) cb(0);
    },
    /** Runs frames until none is asked for (or a hundred have run). */
    runAll() {
      for (let i = 0; i < 100 && queue.size; i++) this.run();
    },
  };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

/**
 * A page's frames in the order WebKit runs them: the new-frame callbacks of
 * the playing clips first, then the animation frames, each callback followed
 * by its microtasks (the mutation observers).
 */
function pageFrames() {
  const animation = new FakeFrames();
  vi.spyOn(window, "requestAnimationFrame").mockImplementation((cb) => animation.request(cb));
  vi.spyOn(window, "cancelAnimationFrame").mockImplementation((h) => animation.cancel(h));
  const clips: Map<number, VideoFrameRequestCallback>[] = [];
  return {
    animation,
    /** Makes `video` a playing clip whose frames come when `frame` says so. */
    play(video: HTMLVideoElement) {
      const callbacks = new Map<number, VideoFrameRequestCallback>();
      let next = 1;
      Object.defineProperty(video, "paused", { value: false, configurable: true });
      video.requestVideoFrameCallback = (cb) => (callbacks.set(next, cb), next++);
      video.cancelVideoFrameCallback = (id) => void callbacks.delete(id);
      clips.push(callbacks);
    },
    /** One frame of the page; with `clip`, the clips bring a new frame in it. */
    async frame(clip = false) {
      if (clip)
        for (const callbacks of clips) {
          const due = [...callbacks.values()];
          callbacks.clear();
          for (const cb of due) {
            cb(animation.t, {} as VideoFrameCallbackMetadata);
            await flush();
          }
        }
      animation.run(16);
      await flush();
    },
  };
}

const contains = (region: Box[] | null, b: Box) =>
  region === null || region.some((r) => r.x <= b.x && r.y <= b.y && b.x + b.width <= r.x + r.width && b.y + b.height <= r.y + r.height);

describe("measurePaintedBoxes", () => {
  afterEach(() => document.body.replaceChildren());

  it("takes what paints and leaves out the transparent layers that hold it", () => {
    const full = { left: 0, top: 0, width: 1920, height: 1080 };
    const layer = element("div", { position: "fixed" }, full);
    const video = element("video", {}, { left: 900, top: 800, width: 182, height: 182 });
    const bubble = element("div", { backgroundColor: "rgb(255, 255, 255)" }, { left: 880, top: 740, width: 200, height: 40 });
    const label = element("span", {}, { left: 10, top: 10, width: 50, height: 16 }, "Hello");
    const shadow = element("div", { boxShadow: "0 4px 14px black" }, { left: 100, top: 100, width: 10, height: 10 });
    const border = element("div", { borderTop: "2px solid red" }, { left: 200, top: 100, width: 10, height: 10 });
    const hidden = element("div", { backgroundColor: "red", visibility: "hidden" }, { left: 300, top: 0, width: 5, height: 5 });
    const gone = element("div", { backgroundColor: "red", display: "none" }, { left: 400, top: 0, width: 5, height: 5 });
    const clear = element("div", { backgroundColor: "rgba(0, 0, 0, 0)" }, full);
    layer.append(video, bubble, clear);
    document.body.append(layer, label, shadow, border, hidden, gone);
    expect(measurePaintedBoxes(document.body)).toEqual([
      { x: 900, y: 800, width: 182, height: 182 },
      { x: 880, y: 740, width: 200, height: 40 },
      { x: 10, y: 10, width: 50, height: 16 },
      { x: 100, y: 100, width: 10, height: 10 },
      { x: 200, y: 100, width: 10, height: 10 },
    ]);
  });
});

describe("trackPaintRegion", () => {
  const running: PaintRegionTracker[] = [];
  const track = (...args: Parameters<typeof trackPaintRegion>) => {
    const t = trackPaintRegion(...args);
    running.push(t);
    return t;
  };
  afterEach(() => {
    for (const t of running.splice(0)) t.stop();
    document.body.replaceChildren();
    document.querySelectorAll("[data-paint-pads]").forEach((el) => el.remove());
    vi.restoreAllMocks();
  });

  const pads = () => [...document.querySelectorAll<HTMLElement>("[data-paint-pads] > div")];
  const fills = () => pads().map((p) => p.style.backgroundColor);
  const boxOf = (p: HTMLElement) => [p.style.left, p.style.top, p.style.width, p.style.height].map((v) => parseFloat(v));

  it("lays pads over what is drawn, outside what it measures, and removes them when stopped", async () => {
    const f = frames();
    vi.spyOn(window, "innerWidth", "get").mockReturnValue(1000);
    vi.spyOn(window, "innerHeight", "get").mockReturnValue(800);
    const video = element("video", {}, { left: 100, top: 100, width: 100, height: 100 });
    const label = element("span", {}, { left: 600, top: 700, width: 50, height: 16 }, "Hello");
    document.body.append(video, label);
    const send = vi.fn((_r: unknown) => Promise.resolve());
    const t = track(document.body, send);
    // Before the first measure: the whole window.
    expect(pads().map(boxOf)).toEqual([[0, 0, 1000, 800]]);
    f.run();
    // Each drawn box widened by 16 px on a 16 px grid; nothing where nothing is drawn.
    expect(pads().map(boxOf)).toEqual([
      [576, 672, 96, 64],
      [80, 80, 144, 144],
    ]);
    expect(send).not.toHaveBeenCalled();
    f.runAll();
    // First the whole window (what it showed before the page is unknown), in the
    // frame after the pads; once quiet, the clip alone.
    expect(send.mock.calls.map((c) => c[0])).toEqual([null, [{ x: 96, y: 96, width: 104, height: 104 }]]);
    // Shown again: the whole window once more.
    document.dispatchEvent(new Event("visibilitychange"));
    f.runAll();
    expect(send.mock.calls.slice(2).map((c) => c[0])).toEqual([null, [{ x: 96, y: 96, width: 104, height: 104 }]]);
    expect(document.body.querySelector("[data-paint-pads]")).toBeNull();
    // The pads neither count as drawn nor wake the tracker.
    expect(measurePaintedBoxes(document.body)).toHaveLength(2);
    expect(f.pending).toBe(0);
    // Nothing drawn: no pads.
    video.remove();
    label.remove();
    await flush();
    f.runAll();
    expect(pads()).toHaveLength(0);
    // Nor then an empty region: a window that repaints nothing holds up the view's frames.
    expect(send).toHaveBeenLastCalledWith([{ x: 0, y: 0, width: 1, height: 1 }]);
    t.stop();
    expect(document.querySelector("[data-paint-pads]")).toBeNull();
  });

  it("repaints the pads in every frame while the page changes, then lets the frames stop", async () => {
    const f = frames();
    const sprite = element("video", {}, { left: 100, top: 100, width: 100, height: 100 });
    document.body.append(sprite);
    track(document.body, () => Promise.resolve());
    let last = fills();
    let ran = 0;
    while (f.pending && ran < 100) {
      f.run();
      ran++;
      const now = fills();
      expect(now).not.toEqual(last);
      expect(new Set(now).size).toBe(1);
      last = now;
    }
    expect(ran).toBe(SETTLE_FRAMES);
    // A move wakes it again.
    sprite.setAttribute("style", "left: 120px");
    await flush();
    expect(f.pending).toBeGreaterThan(0);
    // So does input the document does not show.
    for (let i = 0; i < 2 * SETTLE_FRAMES; i++) f.run();
    expect(f.pending).toBe(0);
    window.dispatchEvent(new Event("pointermove"));
    expect(f.pending).toBe(1);
  });

  it.each([
    ["a focused text field", () => {
      const input = document.createElement("input");
      document.body.append(input);
      input.focus();
    }],
    ["a canvas", () => document.body.append(element("canvas", {}, { left: 0, top: 0, width: 10, height: 10 }))],
  ])("keeps repainting while the page shows %s", async (_name, arrange) => {
    const f = frames();
    arrange();
    track(document.body, () => Promise.resolve());
    for (let i = 0; i < 3 * SETTLE_FRAMES; i++) f.run();
    expect(f.pending).toBe(1);
  });

  it("lets the frames stop while its canvas holds still, and keeps repainting once it draws again", async () => {
    const f = frames();
    const canvas = element("canvas", {}, { left: 0, top: 0, width: 10, height: 10 });
    canvas.setAttribute(STILL_CANVAS_ATTRIBUTE, "");
    document.body.append(canvas);
    track(document.body, () => Promise.resolve());
    f.runAll();
    expect(f.pending).toBe(0);
    canvas.removeAttribute(STILL_CANVAS_ATTRIBUTE);
    await flush();
    for (let i = 0; i < 3 * SETTLE_FRAMES; i++) f.run();
    expect(f.pending).toBe(1);
    canvas.setAttribute(STILL_CANVAS_ATTRIBUTE, "");
    await flush();
    f.runAll();
    expect(f.pending).toBe(0);
  });

  it("repaints, with each new frame of a clip, every other pad the window may show", async () => {
    const f = frames();
    vi.spyOn(window, "innerWidth", "get").mockReturnValue(1000);
    vi.spyOn(window, "innerHeight", "get").mockReturnValue(800);
    const clip = (left: number) => {
      const v = element("video", {}, { left, top: 500, width: 100, height: 100 }) as HTMLVideoElement;
      const callbacks: VideoFrameRequestCallback[] = [];
      v.requestVideoFrameCallback = (cb) => callbacks.push(cb);
      Object.defineProperty(v, "paused", { value: false });
      return { v, next: () => callbacks.shift()!(0, {} as VideoFrameCallbackMetadata), callbacks };
    };
    const a = clip(100);
    const b = clip(600);
    // A bubble over the first clip (in its region), a label far from both, and
    // one in the mirror of the first clip's region.
    const bubble = element("div", { backgroundColor: "white" }, { left: 150, top: 520, width: 40, height: 20 });
    const far = element("span", {}, { left: 900, top: 20, width: 50, height: 16 }, "far");
    const mirrored = element("span", {}, { left: 120, top: 220, width: 50, height: 16 }, "mirror");
    document.body.append(a.v, b.v, bubble, far, mirrored);
    const send = vi.fn((_r: unknown) => Promise.resolve());
    const t = track(document.body, send);
    f.runAll();
    await flush();
    expect(f.pending).toBe(0);
    // Quiet: the region holds the clips alone.
    expect(send.mock.lastCall?.[0]).toEqual([
      { x: 96, y: 496, width: 104, height: 104 },
      { x: 600, y: 496, width: 104, height: 104 },
    ]);
    const fillOf = (x: number, y: number) => pads().find((p) => {
      const [l, tp, w, h] = boxOf(p);
      return l <= x && x < l + w && tp <= y && y < tp + h;
    })!.style.backgroundColor;
    const spots = { a: [110, 590], b: [650, 550], bubble: [170, 530], far: [920, 28], mirrored: [140, 228] } as const;
    const read = () => Object.fromEntries(Object.entries(spots).map(([k, [x, y]]) => [k, fillOf(x, y)]));
    const before = read();
    a.next();
    const after = read();
    // Its own pad stays (the clip repaints itself), the other clip's and what
    // lies in the region or its mirror change; the far label is not shown from this frame.
    expect(after.a).toBe(before.a);
    expect(after.b).not.toBe(before.b);
    expect(after.bubble).not.toBe(before.bubble);
    expect(after.mirrored).not.toBe(before.mirrored);
    expect(after.far).toBe(before.far);
    // No animation frame asked for; the next clip frame is.
    expect(f.pending).toBe(0);
    expect(a.callbacks).toHaveLength(1);
    // Twice in one frame still changes the fill.
    for (let i = 0; i < 260; i++) {
      const prev = read();
      b.next();
      expect(read().a).not.toBe(prev.a);
    }
    t.stop();
    a.next();
    expect(a.callbacks).toHaveLength(0);
  });

  it("asks a clip for its next frame only while it plays", async () => {
    const f = frames();
    const v = element("video", {}, { left: 100, top: 100, width: 100, height: 100 }) as HTMLVideoElement;
    let paused = true;
    Object.defineProperty(v, "paused", { get: () => paused });
    let next = 0;
    const pending = new Map<number, VideoFrameRequestCallback>();
    v.requestVideoFrameCallback = (cb) => (pending.set(++next, cb), next);
    v.cancelVideoFrameCallback = (id) => void pending.delete(id);
    const frame = () => {
      const [[id, cb]] = [...pending];
      pending.delete(id);
      cb(0, {} as VideoFrameCallbackMetadata);
    };
    document.body.append(v);
    const t = track(document.body, () => Promise.resolve());
    f.runAll();
    await flush();
    // [step, callbacks pending afterwards]
    const steps: Array<[string, () => void, number]> = [
      ["paused from the start", () => undefined, 0],
      ["plays", () => ((paused = false), v.dispatchEvent(new Event("play"))), 1],
      ["a frame comes", frame, 1],
      ["play again while playing", () => v.dispatchEvent(new Event("play")), 1],
      ["paused", () => ((paused = true), v.dispatchEvent(new Event("pause"))), 0],
      ["plays again", () => ((paused = false), v.dispatchEvent(new Event("play"))), 1],
      ["ends", () => ((paused = true), v.dispatchEvent(new Event("ended"))), 0],
      ["plays once more", () => ((paused = false), v.dispatchEvent(new Event("play"))), 1],
      ["reaches its end", () => ((paused = true), v.dispatchEvent(new Event("pause"))), 0],
      ["started again from its end (before the end is told)", () => ((paused = false), v.dispatchEvent(new Event("ended"))), 1],
      ["plays once more", () => ((paused = false), v.dispatchEvent(new Event("play"))), 1],
      ["the tracker stops", () => t.stop(), 0],
      ["a play after the stop", () => v.dispatchEvent(new Event("play")), 0],
    ];
    for (const [what, act, count] of steps) {
      act();
      expect(pending.size, what).toBe(count);
    }
  });

  it("sends the wide region while the page changes, the clips' alone once quiet, and the whole window when stopped", async () => {
    const f = frames();
    const sprite = element("video", {}, { left: 100, top: 100, width: 100, height: 100 });
    document.body.append(sprite);
    const send = vi.fn((_r: unknown) => Promise.resolve());
    const t = track(document.body, send);
    f.runAll();
    expect(send).toHaveBeenCalledTimes(2);
    expect(send.mock.calls[1][0]).toEqual([{ x: 96, y: 96, width: 104, height: 104 }]);
    // Far: where it was and where it is, until the page is quiet; then where it is.
    place(sprite, { left: 400, top: 100, width: 100, height: 100 });
    sprite.setAttribute("style", "left: 400px");
    await flush();
    f.runAll();
    expect(send.mock.calls.slice(2).map((c) => c[0])).toEqual([
      [
        { x: 64, y: 64, width: 192, height: 192 },
        { x: 320, y: 64, width: 256, height: 192 },
      ],
      [{ x: 400, y: 96, width: 104, height: 104 }],
    ]);
    // Any change to the document widens it again for a few frames.
    sprite.setAttribute("data-x", "1");
    await flush();
    f.runAll();
    expect(send.mock.calls.slice(4).map((c) => c[0])).toEqual([[{ x: 320, y: 64, width: 256, height: 192 }], [{ x: 400, y: 96, width: 104, height: 104 }]]);

    t.stop();
    expect(send).toHaveBeenLastCalledWith(null);
    sprite.setAttribute("style", "left: 0px");
    await flush();
    expect(f.pending).toBe(0);
  });

  it("narrows from the whole window while the page stays busy, once the window has taken it", async () => {
    const f = frames();
    document.body.append(element("canvas", {}, { left: 100, top: 100, width: 100, height: 100 }));
    const send = vi.fn((_r: unknown) => Promise.resolve());
    track(document.body, send);
    for (let i = 0; i < 4 * SETTLE_FRAMES; i++) {
      f.run();
      await flush();
    }
    // A canvas keeps the page busy: never quiet, but not the whole window for ever.
    expect(f.pending).toBeGreaterThan(0);
    expect(send.mock.calls.map((c) => c[0])).toEqual([null, [{ x: 64, y: 64, width: 192, height: 192 }]]);
  });

  describe("a clip that moves with its own frames", () => {
    /**
     * A sprite as the overlay draws it: a wrapper that paints nothing, moved
     * by its style, around a playing clip; a label elsewhere on the page.
     */
    function walkingSprite(page: ReturnType<typeof pageFrames>) {
      vi.spyOn(window, "innerWidth", "get").mockReturnValue(1000);
      vi.spyOn(window, "innerHeight", "get").mockReturnValue(800);
      const wrapper = document.createElement("div");
      Object.assign(wrapper.style, { position: "absolute", left: "100px", top: "100px" });
      const video = document.createElement("video");
      const box = (): Box => ({ x: parseFloat(wrapper.style.left), y: 100, width: 100, height: 100 });
      video.getBoundingClientRect = () => {
        const b = box();
        return { left: b.x, top: b.y, width: b.width, height: b.height, x: b.x, y: b.y, right: b.x + b.width, bottom: b.y + b.height, toJSON: () => b } as DOMRect;
      };
      wrapper.append(video);
      document.body.append(wrapper, element("span", {}, { left: 600, top: 700, width: 50, height: 16 }, "label"));
      page.play(video);
      // The wait for a clip frame that never comes is run by hand.
      const waits = new Map<number, () => void>();
      let nextWait = 1e6;
      const realSetTimeout = window.setTimeout.bind(window);
      const realClearTimeout = window.clearTimeout.bind(window);
      vi.spyOn(window, "setTimeout").mockImplementation(((fn: () => void, ms?: number) => {
        if (ms !== CLIP_FRAME_WAIT_MS) return realSetTimeout(fn, ms);
        waits.set(++nextWait, fn);
        return nextWait;
      }) as typeof setTimeout);
      vi.spyOn(window, "clearTimeout").mockImplementation((h) => {
        if (!waits.delete(h as number)) realClearTimeout(h);
      });
      let step = 0;
      /** Moves the wrapper by `step` px in each new frame of the clip, as the behaviour controller does. */
      const walker = () =>
        video.requestVideoFrameCallback(() => {
          if (step) wrapper.style.left = `${box().x + step}px`;
          walker();
        });
      /** The clip frame waited for did not come in time. */
      const noClipFrame = () => {
        const due = [...waits.values()];
        waits.clear();
        due.forEach((fn) => fn());
      };
      return { video, wrapper, box, walker, walk: (px: number) => void (step = px), noClipFrame, waits };
    }
    /** Tracks the page and lets it settle; the region sends are recorded. */
    async function trackSettled(page: ReturnType<typeof pageFrames>) {
      const send = vi.fn((_r: Box[] | null) => Promise.resolve());
      track(document.body, send);
      while (page.animation.pending.size) await page.frame();
      return send;
    }
    const padOver = (video: HTMLVideoElement, b: Box) => {
      const pad = pads().find((p) => {
        const [l, t, w, h] = boxOf(p);
        return l <= b.x && t <= b.y && b.x + b.width <= l + w && b.y + b.height <= t + h;
      });
      expect(pad, `a pad over ${JSON.stringify(b)} (${video.tagName})`).toBeDefined();
      return pad!;
    };

    it.each([
      ["moved before the tracker hears of the clip's frame", true],
      ["moved after it", false],
    ])("%s: one measure per move, the region over where it was and is, settling back to the clip", async (_name, walkerFirst) => {
      const page = pageFrames();
      const sprite = walkingSprite(page);
      if (walkerFirst) sprite.walker();
      const send = await trackSettled(page);
      if (!walkerFirst) sprite.walker();
      const at = (x: number): Box => ({ x, y: 100, width: 100, height: 100 });
      // Quiet: the clip alone.
      expect(send.mock.lastCall?.[0]).toEqual([{ x: 96, y: 96, width: 104, height: 104 }]);

      // 100 px a clip frame: far more than the region's margin.
      sprite.walk(100);
      for (let k = 1; k <= 5; k++) {
        const asked = page.animation.requests;
        const sent = send.mock.calls.length;
        const fill = pads().map((p) => p.style.backgroundColor);
        await page.frame(true);
        const was = at(100 * k);
        const now = at(100 + 100 * k);
        expect(sprite.box()).toEqual(now);
        // Measured in the frame it moved in, once; the pads follow it and repaint.
        expect(page.animation.requests - asked).toBe(1);
        const pad = padOver(sprite.video, now);
        expect(fill).not.toContain(pad.style.backgroundColor);
        const region = send.mock.lastCall?.[0] ?? null;
        if (k === 1) {
          // The first step could not be foreseen: its region goes with the next frame,
          // and the frame that moves it repaints where it was.
          expect(send.mock.calls.slice(sent).some(([r]) => contains(r, now))).toBe(false);
          expect(contains(region, was)).toBe(true);
        } else {
          // The region the frame that moves it is drawn with holds where it was and where it is.
          expect(contains(region, was) && contains(region, now), JSON.stringify(region)).toBe(true);
        }
        // Nothing between the clip's frames.
        for (let i = 0; i < 3; i++) await page.frame();
        expect(page.animation.requests - asked).toBe(1);
      }

      // It stops; after a few of the clip's frames the region shrinks back to the clip, and
      // then the clip plays on without a single animation frame.
      sprite.walk(0);
      const asked = page.animation.requests;
      const clipAlone = [{ x: 600, y: 96, width: 104, height: 104 }];
      for (let i = 1; i < SETTLE_FRAMES; i++) {
        await page.frame(true);
        expect(send.mock.lastCall?.[0], `clip frame ${i}`).not.toEqual(clipAlone);
      }
      await page.frame(true);
      expect(send.mock.lastCall?.[0]).toEqual(clipAlone);
      for (let i = 0; i < 10; i++) await page.frame(i % 4 === 0);
      expect(page.animation.requests - asked).toBe(1);
      expect(page.animation.pending.size).toBe(0);
    });

    it("keeps the busy page's loop for another change, which the moves do not draw out", async () => {
      const page = pageFrames();
      const sprite = walkingSprite(page);
      const send = await trackSettled(page);
      sprite.walker();
      sprite.walk(6);
      for (let i = 0; i < 4; i++) await page.frame(true);
      // A box appears during the walk: every animation frame repaints, and the region takes it in.
      const added = element("div", { backgroundColor: "white" }, { left: 400, top: 400, width: 40, height: 20 });
      document.body.append(added);
      await flush();
      const asked = page.animation.requests;
      let clipFrames = 0;
      let loopFrames = 0;
      for (let i = 0; i < 4 * SETTLE_FRAMES; i++) {
        const clip = i % 4 === 0;
        clipFrames += clip ? 1 : 0;
        if (page.animation.pending.size) loopFrames++;
        const fill = fills();
        await page.frame(clip);
        if (i < SETTLE_FRAMES) expect(fills()).not.toEqual(fill);
      }
      expect(send.mock.calls.some(([r]) => contains(r, { x: 400, y: 400, width: 40, height: 20 }))).toBe(true);
      // The loop ran its few frames and ended, though the clip kept moving all along.
      expect(loopFrames).toBeGreaterThanOrEqual(SETTLE_FRAMES);
      expect(loopFrames).toBeLessThan(2 * SETTLE_FRAMES);
      const later = page.animation.requests;
      for (let i = 0; i < 16; i++) await page.frame(i % 4 === 0);
      expect(page.animation.requests - later).toBe(4);
      expect(page.animation.requests - asked).toBeGreaterThan(SETTLE_FRAMES + clipFrames);
    });

    type Sprite = ReturnType<typeof walkingSprite>;
    const bubble = (style: Partial<CSSStyleDeclaration>) => () => {
      const el = element("div", { backgroundColor: "white", left: "0px", ...style }, { left: 0, top: 0, width: 40, height: 20 }, "hi");
      document.body.append(el);
      return el;
    };
    it.each<[string, "nothing" | "a measure" | "the loop", (s: Sprite) => HTMLElement]>([
      ["an invisible element moves", "nothing", bubble({ opacity: "0" })],
      ["an element just starting to fade in moves", "a measure", () => {
        const el = bubble({ opacity: "0" })();
        el.getAnimations = () => [{ playState: "running" } as Animation];
        return el;
      }],
      ["the clip's wrapper moves", "a measure", (s) => s.wrapper],
      ["a visible element moves", "the loop", bubble({})],
      ["the clip's wrapper moves while the clip is paused", "the loop", (s) => {
        Object.defineProperty(s.video, "paused", { value: true });
        s.video.dispatchEvent(new Event("pause"));
        return s.wrapper;
      }],
    ])("%s: %s", async (_name, want, arrange) => {
      const page = pageFrames();
      const sprite = walkingSprite(page);
      const target = arrange(sprite);
      await trackSettled(page);
      const asked = page.animation.requests;
      const fill = fills();
      target.style.left = "30px";
      await flush();
      // A move made outside the clip's frame callback (the clip starting again) repaints at once,
      // in the frame it is drawn in, though it is measured only in the next.
      if (want === "a measure") expect(fills()).not.toEqual(fill);
      for (let i = 0; i < 3 * SETTLE_FRAMES; i++) await page.frame();
      const frames = page.animation.requests - asked;
      if (want === "nothing") expect(frames).toBe(0);
      else if (want === "a measure") expect(frames).toBe(1);
      else expect(frames).toBeGreaterThan(SETTLE_FRAMES);
    });

    it("hands a move to the busy page's loop when the clip brings no frame for it", async () => {
      const page = pageFrames();
      const sprite = walkingSprite(page);
      const send = await trackSettled(page);
      const now: Box = { x: 500, y: 100, width: 100, height: 100 };

      // Moved while the clip is asked for a frame, which then does not come (a clip hanging at
      // its end): one measure, then the page waits for the clip.
      const before = page.animation.requests;
      sprite.wrapper.style.left = "500px";
      await flush();
      for (let i = 0; i < 3; i++) await page.frame();
      expect(page.animation.requests - before).toBe(1);
      expect(sprite.waits.size).toBe(1);
      // No clip frame in time: every animation frame repaints, so the window shows the new place.
      sprite.noClipFrame();
      for (let i = 0; i < SETTLE_FRAMES; i++) {
        const fill = fills();
        await page.frame();
        expect(fills(), `frame ${i}`).not.toEqual(fill);
      }
      expect(send.mock.calls.some(([r]) => contains(r, now))).toBe(true);
    });

    it("stops waiting for a clip frame once one came", async () => {
      const page = pageFrames();
      const sprite = walkingSprite(page);
      await trackSettled(page);
      sprite.walker();
      sprite.walk(10);
      // Each move waits for the next clip frame, which clears the wait: they never pile up.
      for (let i = 0; i < 12; i++) {
        await page.frame(i % 2 === 0);
        expect(sprite.waits.size).toBeLessThanOrEqual(1);
      }
      sprite.walk(0);
      await page.frame(true);
      expect(sprite.waits.size).toBe(0);
    });
  });

  it("sends again after a failed send", async () => {
    const f = frames();
    const box = element("canvas", {}, { left: 0, top: 0, width: 10, height: 10 });
    document.body.append(box);
    const send = vi.fn((_r: unknown) => Promise.reject(new Error("window gone")));
    track(document.body, send);
    f.run();
    f.run();
    await flush();
    expect(send).toHaveBeenCalledTimes(1);
    box.setAttribute("data-x", "1");
    await flush();
    f.run();
    f.run();
    expect(send).toHaveBeenCalledTimes(2);
    expect(send.mock.calls[1][0]).toEqual(send.mock.calls[0][0]);
  });
});
