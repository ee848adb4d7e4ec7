import { STILL_CANVAS_ATTRIBUTE } from "../../sprite";
import { measurePaintedBoxes, type PaintRegionTracker, SETTLE_FRAMES, trackPaintRegion } from "./paintRegionTracker";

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
