import { FakeTimers } from "../../../test/fakeTimers";
import { END_STALL_MS, MAX_RESTARTS, STALL_MS, WATCH_INTERVAL_MS } from "../model/clipWatchdog";
import type { SpriteAction, SpriteManifest } from "../model/manifest";
import type { StackedAlphaCompositor } from "./glCompositor";
import { SpriteRuntime, type SpriteMedia } from "./SpriteRuntime";

// jsdom has no media playback: a started video simply counts as playing, until paused.
const playing = new WeakMap<HTMLMediaElement, boolean>();
/** Where each element's clip stands (seconds), as the tests set it; clips last 2 s. */
const position = new WeakMap<HTMLMediaElement, number>();
beforeAll(() => {
  vi.spyOn(HTMLMediaElement.prototype, "currentTime", "get").mockImplementation(function (this: HTMLMediaElement) {
    return position.get(this) ?? 0;
  });
  vi.spyOn(HTMLMediaElement.prototype, "duration", "get").mockReturnValue(2);
  vi.spyOn(HTMLMediaElement.prototype, "play").mockImplementation(function (this: HTMLMediaElement) {
    playing.set(this, true);
    return Promise.resolve();
  });
  vi.spyOn(HTMLMediaElement.prototype, "pause").mockImplementation(function (this: HTMLMediaElement) {
    playing.set(this, false);
  });
  vi.spyOn(HTMLMediaElement.prototype, "load").mockImplementation(() => undefined);
  vi.spyOn(HTMLMediaElement.prototype, "paused", "get").mockImplementation(function (this: HTMLMediaElement) {
    return !playing.get(this);
  });
  vi.spyOn(HTMLMediaElement.prototype, "readyState", "get").mockReturnValue(HTMLMediaElement.HAVE_ENOUGH_DATA);
});

const a = (name: string, fields: Partial<SpriteAction> = {}): SpriteAction => ({
  alpha: `https://c.test/${name}.webm`,
  poster: `https://c.test/${name}.png`,
  durationMs: 2000,
  triggers: [],
  ...fields,
});

const manifest = (names: string[], extra: Partial<SpriteManifest> = {}): SpriteManifest => ({
  version: 2,
  assetType: "video_sprite",
  defaultAction: "idle",
  actions: Object.fromEntries(names.map((n) => [n, a(n)])),
  ...extra,
});

/** Media whose downloads finish when the test says so. */
function controlledMedia() {
  const waiting = new Map<string, { resolve: (u: string) => void; reject: (e: unknown) => void }>();
  const live = new Set<string>();
  let made = 0;
  const media: SpriteMedia = {
    stackedAlpha: false,
    clip: (url) =>
      new Promise((resolve, reject) => {
        waiting.set(url, { resolve: () => resolve(`local:${url}`), reject });
      }),
    playable: async (local) => {
      const u = `blob:${++made}:${local}`;
      live.add(u);
      return u;
    },
    poster: async (url) => `asset:${url}`,
    release: (u) => {
      if (!live.delete(u)) throw new Error(`released twice or unknown: ${u}`);
    },
    createCompositor: () => null,
  };
  const finish = async (name: string, ok = true, ext = "webm") => {
    const url = `https://c.test/${name}.${ext}`;
    const w = waiting.get(url);
    if (!w) throw new Error(`no download of ${name}.${ext} pending`);
    waiting.delete(url);
    if (ok) w.resolve("");
    else w.reject(new Error("asset download failed: 503"));
    for (let i = 0; i < 10; i++) await Promise.resolve();
  };
  return { media, finish, live, waiting };
}

function visibleClip(rt: SpriteRuntime): string | null {
  const shown = rt.videos.filter((v) => v.style.opacity === "1");
  expect(shown.length).toBeLessThanOrEqual(1);
  return shown[0]?.getAttribute("src") ?? null;
}

async function loaded(names = ["idle", "walk", "a", "b", "c"], edit: (m: SpriteManifest) => void = () => undefined) {
  const ctl = controlledMedia();
  const changes: string[] = [];
  const container = document.createElement("div");
  // The clip watchdog's timers and clock.
  const clock = new FakeTimers();
  const rt = new SpriteRuntime(container, { userScale: 0.7, onActionChange: (n) => changes.push(n) }, ctl.media, clock);
  const m = manifest(names);
  edit(m);
  const loading = rt.load(m);
  await ctl.finish(rt.hasAction(m.defaultAction ?? "") ? m.defaultAction! : names[0]);
  await loading;
  return { rt, ctl, changes, container, clock };
}

describe("SpriteRuntime switching", () => {
  it("shows only the last of three quick switches (A, B, C), whatever order their clips arrive in", async () => {
    const { rt, ctl, changes } = await loaded();
    rt.play("a");
    rt.play("b");
    rt.play("c");
    expect(changes).toEqual(["idle", "a", "b", "c"]);
    await ctl.finish("c");
    await ctl.finish("a");
    await ctl.finish("b");
    expect(visibleClip(rt)).toBe("blob:2:local:https://c.test/c.webm");
    // Only the two video elements' clips stay alive.
    expect([...ctl.live].sort()).toEqual(["blob:1:local:https://c.test/idle.webm", "blob:2:local:https://c.test/c.webm"]);
  });

  it("hands a clip to an element only once the clip before it there has started", async () => {
    const { rt, ctl } = await loaded();
    let started!: () => void;
    vi.mocked(HTMLMediaElement.prototype.play).mockImplementationOnce(
      () => new Promise<void>((r) => (started = r)),
    );
    rt.play("a");
    await ctl.finish("a");
    const starting = rt.videos.find((v) => v.getAttribute("src")?.endsWith("a.webm"));
    expect(starting).toBeDefined();
    rt.play("b");
    await ctl.finish("b");
    // b waits while a is still starting: no element has been given b yet.
    expect(rt.videos.map((v) => v.getAttribute("src") ?? "").some((s) => s.endsWith("b.webm"))).toBe(false);
    started();
    await new Promise((r) => setTimeout(r, 0));
    expect(visibleClip(rt)).toBe("blob:3:local:https://c.test/b.webm");
    expect([...ctl.live].sort()).toEqual(["blob:1:local:https://c.test/idle.webm", "blob:3:local:https://c.test/b.webm"]);
  });

  it("ignores a switch to the current action and maps unknown names to the default", async () => {
    const { rt, ctl, changes } = await loaded();
    rt.play("walk");
    await ctl.finish("walk");
    rt.play("walk");
    expect(changes).toEqual(["idle", "walk"]);
    rt.play("no_such_action");
    expect(changes).toEqual(["idle", "walk", "idle"]);
    rt.play("no_such_action");
    expect(changes).toEqual(["idle", "walk", "idle"]);
  });

  it("keeps the previous clip when a switch's download fails", async () => {
    const { rt, ctl } = await loaded();
    rt.play("a");
    await ctl.finish("a", false);
    expect(visibleClip(rt)).toBe("blob:1:local:https://c.test/idle.webm");
    expect(rt.currentAction).toBe("a");
  });

  it("keeps the previous clip when a switch's cached clip is no video, and fetches that clip afresh next time", async () => {
    const { rt, ctl } = await loaded();
    const playable = ctl.media.playable;
    ctl.media.playable = async (local) => {
      if (local.endsWith("a.webm")) throw new Error("asset download refused: not a WebM or MP4 video");
      return playable(local);
    };
    rt.play("a");
    await ctl.finish("a");
    expect(visibleClip(rt)).toBe("blob:1:local:https://c.test/idle.webm");
    rt.play("b");
    rt.play("a");
    expect([...ctl.waiting.keys()]).toContain("https://c.test/a.webm");
  });

  it("shows the poster for an action without a clip and revokes the clips it drops", async () => {
    const { rt, ctl } = await loaded(["idle", "still"], (m) => (m.actions.still.alpha = undefined));
    rt.play("still");
    for (let i = 0; i < 10; i++) await Promise.resolve();
    expect(visibleClip(rt)).toBeNull();
    expect(rt.posterImg.getAttribute("src")).toBe("asset:https://c.test/still.png");
    expect(rt.posterImg.style.opacity).toBe("1");
    expect(ctl.live.size).toBe(0);
  });

  it("a clip switched to while paused shows without playing, and plays once playback resumes", async () => {
    const { rt, ctl } = await loaded();
    const shown = () => rt.videos.find((v) => v.style.opacity === "1")!;
    expect(playing.get(shown())).toBe(true);
    rt.pausePlayback();
    expect(rt.playbackPaused).toBe(true);
    expect(rt.videos.map((v) => playing.get(v) ?? false)).toEqual([false, false]);
    rt.play("a");
    await ctl.finish("a");
    await new Promise((r) => setTimeout(r, 0));
    expect(shown().getAttribute("src")).toBe("blob:2:local:https://c.test/a.webm");
    expect(playing.get(shown())).toBe(false);
    rt.resumePlayback();
    expect(rt.playbackPaused).toBe(false);
    expect(playing.get(shown())).toBe(true);
  });

  it.each<[string, boolean, (rt: SpriteRuntime) => void]>([
    ["shown", true, () => undefined],
    ["shown, after a pause and a resume", true, (rt) => (rt.pausePlayback(), rt.resumePlayback())],
    ["held still", false, (rt) => rt.pausePlayback()],
    ["disposed", false, (rt) => rt.dispose()],
  ])("a clip that ends while %s starts again: %s", async (_what, again, before) => {
    const { rt, ctl } = await loaded();
    rt.play("a");
    await ctl.finish("a");
    await new Promise((r) => setTimeout(r, 0));
    const [shown, faded] = rt.videos[0].style.opacity === "1" ? rt.videos : [rt.videos[1], rt.videos[0]];
    // Never the element's own loop: pausing WebKitGTK's looping element at the wrong moment freezes the page.
    expect(rt.videos.map((v) => v.loop)).toEqual([false, false]);
    before(rt);
    for (const v of [shown, faded]) {
      playing.set(v, false);
      v.dispatchEvent(new Event("ended"));
    }
    expect(playing.get(shown)).toBe(again);
    // The clip faded out is not worth decoding.
    expect(playing.get(faded)).toBe(false);
  });

  it("releases every playable URL and its element at dispose, and a late download changes nothing", async () => {
    const { rt, ctl, container } = await loaded();
    rt.play("a");
    rt.dispose();
    await ctl.finish("a");
    expect(ctl.live.size).toBe(0);
    expect(container.childElementCount).toBe(0);
    expect(rt.videos.every((v) => !v.getAttribute("src"))).toBe(true);
  });
});

describe("SpriteRuntime's clip for frame callbacks", () => {
  const shown = (rt: SpriteRuntime) => rt.videos.find((v) => v.style.opacity === "1") ?? null;

  it("names the element that plays the clip on screen, and tells of every switch and stop", async () => {
    const { rt, ctl } = await loaded(["idle", "a", "still"], (m) => (m.actions.still.alpha = undefined));
    let told = 0;
    rt.onClipChange(() => told++);
    expect(rt.clipVideo).toBe(shown(rt));
    rt.play("a");
    await ctl.finish("a");
    await new Promise((r) => setTimeout(r, 0));
    expect([told, rt.clipVideo]).toEqual([1, shown(rt)]);
    rt.pausePlayback();
    expect([told, rt.clipVideo]).toEqual([2, null]);
    rt.resumePlayback();
    expect(rt.clipVideo).toBe(shown(rt));
    rt.play("still");
    for (let i = 0; i < 10; i++) await Promise.resolve();
    expect(rt.clipVideo).toBeNull();
    expect(told).toBeGreaterThanOrEqual(3);
    rt.dispose();
    expect(rt.clipVideo).toBeNull();
  });

  it.each(["pause", "emptied", "ended", "waiting", "error"])("tells of a %s on the shown element only", async (type) => {
    const { rt } = await loaded();
    let told = 0;
    const stop = rt.onClipChange(() => told++);
    rt.videos.find((v) => v !== shown(rt))!.dispatchEvent(new Event(type));
    expect(told).toBe(0);
    shown(rt)!.dispatchEvent(new Event(type));
    expect(told).toBe(1);
    stop();
    shown(rt)!.dispatchEvent(new Event(type));
    expect(told).toBe(1);
  });

  it("has no such element while the clip cannot play on from where it is", async () => {
    const { rt } = await loaded();
    vi.mocked(Object.getOwnPropertyDescriptor(HTMLMediaElement.prototype, "readyState")!.get!).mockReturnValueOnce(
      HTMLMediaElement.HAVE_CURRENT_DATA,
    );
    expect(rt.clipVideo).toBeNull();
    expect(rt.clipVideo).toBe(shown(rt));
  });
});

describe("SpriteRuntime's clip watchdog", () => {
  const shown = (rt: SpriteRuntime) => rt.videos.find((v) => v.style.opacity === "1")!;
  /** Lets the hand-over of a restart (a download from the cache, a start) finish. */
  const settle = () => new Promise((r) => setTimeout(r, 0));

  it("hands a clip that stopped short of its end to the other element from a new source, as the same action", async () => {
    const { rt, ctl, changes, clock } = await loaded();
    const stuck = shown(rt);
    position.set(stuck, 1.9997);
    await clock.advance(2 * WATCH_INTERVAL_MS + END_STALL_MS);
    // The clip comes from the cache again: no download waits.
    expect(ctl.waiting.size).toBe(1); // only the pre-cache of the next action
    await settle();
    const fresh = shown(rt);
    expect(fresh).not.toBe(stuck);
    expect(fresh.getAttribute("src")).toBe("blob:2:local:https://c.test/idle.webm");
    expect(playing.get(fresh)).toBe(true);
    expect(rt.currentAction).toBe("idle");
    expect(changes).toEqual(["idle"]);
    // Never a seek back on the stuck element: it is only let go.
    expect(position.get(stuck)).toBe(1.9997);
    await new Promise((r) => setTimeout(r, SpriteRuntime.CROSSFADE_MS + 60));
    expect(playing.get(stuck)).toBe(false);
    // Only the live clip's URL stays held besides the stuck element's, released at its next clip.
    expect([...ctl.live].sort()).toEqual(["blob:1:local:https://c.test/idle.webm", "blob:2:local:https://c.test/idle.webm"]);
  });

  it("leaves a clip alone while its position moves, and tries a clip that never moves a bounded number of times", async () => {
    const { rt, clock } = await loaded();
    const first = shown(rt);
    for (let t = 0; t < 30; t++) {
      position.set(first, (t * 0.4) % 2);
      await clock.advance(WATCH_INTERVAL_MS);
    }
    expect(shown(rt)).toBe(first);
    // Now nothing moves, on any element: the restarts stop after a while.
    const srcs = new Set<string>();
    for (let t = 0; t < 600; t++) {
      await clock.advance(WATCH_INTERVAL_MS);
      await settle();
      srcs.add(shown(rt).getAttribute("src")!);
    }
    expect(srcs.size).toBe(MAX_RESTARTS + 1);
    expect(rt.clipWatched).toBe(false);
    expect(clock.pending).toBe(0);
  });

  it("runs no timer while held or showing a poster, and watches again on resume", async () => {
    const { rt, ctl, clock } = await loaded(["idle", "still"], (m) => (m.actions.still.alpha = undefined));
    expect(rt.clipWatched).toBe(true);
    rt.pausePlayback();
    expect([rt.clipWatched, clock.pending]).toEqual([false, 0]);
    // Held still on one frame for a long time is no stall.
    await clock.advance(10 * 60_000);
    rt.resumePlayback();
    expect(rt.clipWatched).toBe(true);
    position.set(shown(rt), 0.5);
    await clock.advance(WATCH_INTERVAL_MS);
    position.set(shown(rt), 1.5);
    await clock.advance(WATCH_INTERVAL_MS);
    expect(shown(rt).getAttribute("src")).toBe("blob:1:local:https://c.test/idle.webm");
    rt.play("still");
    for (let i = 0; i < 10; i++) await Promise.resolve();
    expect([rt.clipWatched, clock.pending]).toEqual([false, 0]);
    expect(ctl.live.size).toBe(0);
    rt.dispose();
    expect(clock.pending).toBe(0);
  });

  it.each<[string, number, boolean]>([
    ["mid-clip goes on from its frame", 0.8, false],
    ["at its end starts afresh on the other element, with no seek on the held one", 1.9997, true],
  ])("a resume %s", async (_what, at, fresh) => {
    const { rt, clock } = await loaded();
    const held = shown(rt);
    position.set(held, at);
    rt.pausePlayback();
    const play = vi.mocked(HTMLMediaElement.prototype.play);
    play.mockClear();
    rt.resumePlayback();
    await settle();
    expect(shown(rt) !== held).toBe(fresh);
    expect(play.mock.contexts.includes(held)).toBe(!fresh);
    expect(playing.get(shown(rt))).toBe(true);
    // The fresh clip is watched as one that plays: no second restart for a clip that moves.
    position.set(shown(rt), 0.3);
    await clock.advance(WATCH_INTERVAL_MS);
    position.set(shown(rt), 1.3);
    await clock.advance(WATCH_INTERVAL_MS + STALL_MS);
    expect(rt.clipWatched).toBe(true);
  });

  it.each([
    ["its download finishes", true],
    ["its download fails", false],
  ])("restarts the clip on screen while a switch is on its way, and the switch shows when %s", async (_what, ok) => {
    const { rt, ctl, clock } = await loaded();
    position.set(shown(rt), 1.9997);
    rt.play("a");
    await clock.advance(2 * WATCH_INTERVAL_MS + END_STALL_MS);
    await settle();
    expect(shown(rt).getAttribute("src")).toBe("blob:2:local:https://c.test/idle.webm");
    await ctl.finish("a", ok);
    await settle();
    expect(shown(rt).getAttribute("src")).toBe(ok ? "blob:3:local:https://c.test/a.webm" : "blob:2:local:https://c.test/idle.webm");
    expect(rt.currentAction).toBe("a");
    if (ok) return;
    // The clip left on screen is still the one watched and restarted.
    position.set(shown(rt), 0.7);
    await clock.advance(2 * WATCH_INTERVAL_MS + STALL_MS);
    await settle();
    expect(shown(rt).getAttribute("src")).toBe("blob:3:local:https://c.test/idle.webm");
  });
});

describe("SpriteRuntime load", () => {
  it("starts with walk when the default has no clip on this platform", async () => {
    const ctl = controlledMedia();
    const rt = new SpriteRuntime(document.createElement("div"), {}, ctl.media);
    const m = manifest(["idle", "walk"]);
    m.actions.idle = a("idle", { alpha: undefined });
    const loading = rt.load(m);
    await ctl.finish("walk");
    await loading;
    expect(rt.currentAction).toBe("walk");
  });

  it.each([
    ["no actions", manifest([]), "manifest has no actions"],
    ["a failing first clip", manifest(["idle"]), "asset download failed: 503"],
    ["a first clip that is no video", manifest(["idle"]), "asset download refused: not a WebM or MP4 video"],
  ])("fails with %s after telling onError", async (_n, m, message) => {
    const ctl = controlledMedia();
    if (message.includes("not a WebM")) {
      ctl.media.playable = () => Promise.reject(new Error(message));
    }
    const onError = vi.fn();
    const onReady = vi.fn();
    const rt = new SpriteRuntime(document.createElement("div"), { onError, onReady }, ctl.media);
    const loading = rt.load(m);
    if (Object.keys(m.actions).length) await ctl.finish("idle", !message.startsWith("asset download failed"));
    await expect(loading).rejects.toThrow(message);
    expect(onError).toHaveBeenCalledTimes(1);
    expect((onError.mock.calls[0][0] as Error).message).toBe(message);
    expect(onReady).not.toHaveBeenCalled();
  });

  it("pre-caches the other actions one by one in document order after the first is shown", async () => {
    const { ctl } = await loaded(["idle", "walk", "a"]);
    expect([...ctl.waiting.keys()]).toEqual(["https://c.test/walk.webm"]);
    await ctl.finish("walk");
    expect([...ctl.waiting.keys()]).toEqual(["https://c.test/a.webm"]);
  });
});

describe("SpriteRuntime without WebGL where stacked alpha is the format", () => {
  it("shows each action's poster and downloads no clip", async () => {
    const ctl = controlledMedia();
    const media = { ...ctl.media, stackedAlpha: true, createCompositor: () => null };
    const rt = new SpriteRuntime(document.createElement("div"), {}, media);
    const m = manifest(["idle", "walk"]);
    for (const a of Object.values(m.actions)) a.alphaMp4 = a.alpha!.replace(".webm", ".mp4");
    await rt.load(m);
    expect(rt.glReady).toBe(false);
    expect(rt.clipVideo).toBeNull();
    expect(rt.posterImg.getAttribute("src")).toBe("asset:https://c.test/idle.png");
    expect(rt.posterImg.style.opacity).toBe("1");
    rt.play("walk");
    for (let i = 0; i < 10; i++) await Promise.resolve();
    expect(rt.posterImg.getAttribute("src")).toBe("asset:https://c.test/walk.png");
    expect(ctl.waiting.size).toBe(0);
    expect(rt.videos.every((v) => !v.getAttribute("src"))).toBe(true);
  });
});

/** A compositor that notes what it is given to draw. */
function fakeCompositor() {
  let source: HTMLVideoElement | null = null;
  let running = false;
  const made: HTMLCanvasElement[] = [];
  const create = (canvas: HTMLCanvasElement) => {
    made.push(canvas);
    return {
      canvas,
      get glSource() {
        return source;
      },
      get running() {
        return running;
      },
      setSource: (v: HTMLVideoElement | null) => void (source = v),
      start: () => void (running = !!source),
      stop: () => void (running = false),
      syncSize: () => undefined,
      dispose: () => void (running = false),
    } as unknown as StackedAlphaCompositor;
  };
  return { create, made, source: () => source, running: () => running };
}

describe("SpriteRuntime with actions that have only the stacked-alpha clip, where WebM plays", () => {
  const mixed = () => {
    const m = manifest(["idle", "walk", "sit"]);
    for (const name of ["idle", "sit"]) m.actions[name] = a(name, { alpha: undefined, alphaMp4: `https://c.test/${name}.mp4` });
    return m;
  };

  it("draws those actions through the compositor and the others as WebM, switching between the two", async () => {
    const ctl = controlledMedia();
    const gl = fakeCompositor();
    const rt = new SpriteRuntime(document.createElement("div"), {}, { ...ctl.media, createCompositor: gl.create });
    // No WebGL context until a clip needs one.
    expect(gl.made).toHaveLength(0);
    const loading = rt.load(mixed());
    await ctl.finish("idle", true, "mp4");
    await loading;
    const [canvas] = gl.made;
    expect(rt.glReady).toBe(true);
    expect(gl.source()?.getAttribute("src")).toBe("blob:1:local:https://c.test/idle.mp4");
    expect([canvas.style.opacity, rt.posterImg.style.opacity, visibleClip(rt)]).toEqual(["1", "0", null]);
    // The compositor draws the frames: no element's own frames reach the screen.
    expect(rt.clipVideo).toBeNull();

    rt.play("walk");
    await ctl.finish("walk");
    await new Promise((r) => setTimeout(r, 0));
    expect([visibleClip(rt), canvas.style.opacity, gl.source(), gl.running()]).toEqual([
      "blob:2:local:https://c.test/walk.webm",
      "0",
      null,
      false,
    ]);
    expect(rt.clipVideo?.getAttribute("src")).toBe("blob:2:local:https://c.test/walk.webm");

    rt.play("sit");
    await ctl.finish("sit", true, "mp4");
    await new Promise((r) => setTimeout(r, 0));
    expect([gl.source()?.getAttribute("src"), canvas.style.opacity, visibleClip(rt)]).toEqual([
      "blob:3:local:https://c.test/sit.mp4",
      "1",
      null,
    ]);
    expect(gl.made).toHaveLength(1);
  });

  it("halves the height of a stacked-alpha picture only", async () => {
    const ctl = controlledMedia();
    const rt = new SpriteRuntime(document.createElement("div"), {}, { ...ctl.media, createCompositor: fakeCompositor().create });
    const loading = rt.load(mixed());
    await ctl.finish("idle", true, "mp4");
    await loading;
    const meta = (v: HTMLVideoElement, w: number, h: number) => {
      Object.defineProperty(v, "videoWidth", { value: w, configurable: true });
      Object.defineProperty(v, "videoHeight", { value: h, configurable: true });
      v.dispatchEvent(new Event("loadedmetadata"));
      const r = rt.getScreenRect()!;
      return r.height / r.width;
    };
    const stackedVideo = rt.videos.find((v) => v.getAttribute("src")?.endsWith("idle.mp4"))!;
    expect(meta(stackedVideo, 200, 400)).toBe(1);
    rt.play("walk");
    await ctl.finish("walk");
    await new Promise((r) => setTimeout(r, 0));
    const webmVideo = rt.videos.find((v) => v.getAttribute("src")?.endsWith("walk.webm"))!;
    expect(meta(webmVideo, 200, 400)).toBe(2);
  });

  it("shows the posters of those actions without WebGL, and fetches no such clip again", async () => {
    const ctl = controlledMedia();
    const rt = new SpriteRuntime(document.createElement("div"), {}, ctl.media);
    const loading = rt.load(mixed());
    await ctl.finish("idle", true, "mp4");
    await loading;
    expect([rt.glReady, rt.posterImg.getAttribute("src"), rt.posterImg.style.opacity]).toEqual([
      false,
      "asset:https://c.test/idle.png",
      "1",
    ]);
    expect(ctl.live.size).toBe(0);
    // The pre-cache goes on with walk's WebM and leaves sit's stacked-alpha clip alone.
    await ctl.finish("walk");
    expect([...ctl.waiting.keys()]).toEqual([]);
  });
});

describe("SpriteRuntime layout", () => {
  beforeEach(() => {
    Object.assign(window, { innerWidth: 1920, innerHeight: 1080 });
  });

  it("is null before load and has the box of the display size after it", async () => {
    const rt = new SpriteRuntime(document.createElement("div"), { userScale: 0.7 }, controlledMedia().media);
    expect(rt.getScreenRect()).toBeNull();
    const { rt: loadedRt } = await loaded();
    loadedRt.setPositionPx(0, -440);
    expect(loadedRt.getScreenRect()).toEqual({ x: 869, y: 798, width: 182, height: 182, centerX: 960, topY: 798 });
    expect(loadedRt.wrapper.style.left).toBe("960px");
    expect(loadedRt.wrapper.style.top).toBe("980px");
    expect(loadedRt.wrapper.style.width).toBe("182px");
  });

  it.each([
    [0, "scaleX(1)"],
    [-0.5, "scaleX(-1)"],
    [2, "scaleX(1)"],
  ])("facing %s mirrors with %s", async (d, transform) => {
    const { rt } = await loaded();
    rt.setFacing(-1);
    rt.setFacing(d);
    expect(rt.wrapper.style.transform).toBe(`translate(-50%, -100%) ${transform}`);
  });

  it("takes the picture's own aspect from the video's metadata", async () => {
    const { rt } = await loaded();
    const v = rt.videos[1];
    Object.defineProperty(v, "videoWidth", { value: 1920 });
    Object.defineProperty(v, "videoHeight", { value: 1080 });
    v.dispatchEvent(new Event("loadedmetadata"));
    const r = rt.getScreenRect()!;
    expect([r.width, r.height]).toEqual([182, 102.375]);
  });
});
