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
    expect(send.mock.calls[0][0]).toEqual([
      { x: 64, y: 64, width: 192, height: 192 },
      { x: 512, y: 640, width: 192, height: 128 },
    ]);
    // Each drawn box widened by 16 px on a 16 px grid; nothing where nothing is drawn.
    expect(pads().map(boxOf)).toEqual([
      [80, 80, 144, 144],
      [576, 672, 96, 64],
    ]);
    expect(document.body.querySelector("[data-paint-pads]")).toBeNull();
    // The pads neither count as drawn nor wake the tracker.
    expect(measurePaintedBoxes(document.body)).toHaveLength(2);
    for (let i = 0; i < 2 * SETTLE_FRAMES; i++) f.run();
    expect(f.pending).toBe(0);
    // Nothing drawn: no pads.
    video.remove();
    label.remove();
    await flush();
    f.run();
    expect(pads()).toHaveLength(0);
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

  it("repaints the pads with each new frame of a clip, and twice in one frame still changes them", () => {
    const f = frames();
    const video = element("video", {}, { left: 100, top: 100, width: 100, height: 100 }) as HTMLVideoElement;
    const callbacks: VideoFrameRequestCallback[] = [];
    video.requestVideoFrameCallback = (cb) => callbacks.push(cb);
    document.body.append(video);
    const t = track(document.body, () => Promise.resolve());
    for (let i = 0; i < 2 * SETTLE_FRAMES; i++) f.run();
    expect(f.pending).toBe(0);
    expect(callbacks).toHaveLength(1);
    const before = fills();
    callbacks.shift()!(0, {} as VideoFrameCallbackMetadata);
    const once = fills();
    expect(once).not.toEqual(before);
    // The callback asks for the next clip frame, and schedules no animation frame.
    expect(callbacks).toHaveLength(1);
    expect(f.pending).toBe(0);
    for (let i = 0; i < 260; i++) {
      const prev = fills();
      callbacks.shift()!(0, {} as VideoFrameCallbackMetadata);
      expect(fills()).not.toEqual(prev);
    }
    t.stop();
    callbacks.shift()!(0, {} as VideoFrameCallbackMetadata);
    expect(callbacks).toHaveLength(0);
  });

  it("sends a region once per change, after the frame, and the whole window when stopped", async () => {
    const f = frames();
    const sprite = element("video", {}, { left: 100, top: 100, width: 100, height: 100 });
    document.body.append(sprite);
    const send = vi.fn((_r: unknown) => Promise.resolve());
    const t = track(document.body, send);
    expect(send).not.toHaveBeenCalled();
    f.run();
    expect(send).toHaveBeenCalledTimes(1);
    expect(send.mock.calls[0][0]).toEqual([{ x: 64, y: 64, width: 192, height: 192 }]);

    // A few pixels: same region, nothing sent. Many: a new one.
    place(sprite, { left: 105, top: 100, width: 100, height: 100 });
    sprite.setAttribute("style", "left: 105px");
    await flush();
    f.run();
    expect(send).toHaveBeenCalledTimes(1);
    place(sprite, { left: 400, top: 100, width: 100, height: 100 });
    sprite.setAttribute("style", "left: 400px");
    await flush();
    f.run();
    expect(send).toHaveBeenCalledTimes(2);
    expect(send.mock.calls[1][0]).toEqual([{ x: 320, y: 64, width: 256, height: 192 }]);

    t.stop();
    expect(send).toHaveBeenLastCalledWith(null);
    sprite.setAttribute("style", "left: 0px");
    await flush();
    expect(f.pending).toBe(0);
  });

  it("sends again after a failed send", async () => {
    const f = frames();
    const box = element("canvas", {}, { left: 0, top: 0, width: 10, height: 10 });
    document.body.append(box);
    const send = vi.fn((_r: unknown) => Promise.reject(new Error("window gone")));
    track(document.body, send);
    f.run();
    await flush();
    box.setAttribute("data-x", "1");
    await flush();
    f.run();
    expect(send).toHaveBeenCalledTimes(2);
    expect(send.mock.calls[1][0]).toEqual(send.mock.calls[0][0]);
  });
});
