// The overlay's engine against small fakes of its renderers, controllers and
// native commands: loads that are overtaken, the page going away mid-load, a
// hide that outlives a reload, the tray's commands and the click-through wish
// sent at start.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const native = vi.hoisted(() => ({
  clickThrough: [] as boolean[],
  tooltips: [] as string[],
  window: [] as string[],
  tray: null as null | ((cmd: string) => void),
  settings: {} as Record<string, unknown>,
  written: [] as Array<{ setKey: string; newValue: unknown }>,
  soundHeld: false,
}));

interface Deferred {
  resolve(): void;
  reject(e: unknown): void;
}

const fakes = vi.hoisted(() => {
  class FakeRuntime {
    static made: FakeRuntime[] = [];
    static pending: Deferred[] = [];
    disposed = false;
    paused = false;
    worldX = 0;
    constructor(
      readonly layer: unknown,
      readonly options: Record<string, unknown>,
    ) {
      FakeRuntime.made.push(this);
    }
    manifest: unknown = null;
    load(manifest: unknown) {
      this.manifest = manifest;
      return new Promise<void>((resolve, reject) => FakeRuntime.pending.push({ resolve, reject }));
    }
    dispose() {
      this.disposed = true;
    }
    pausePlayback() {
      this.paused = true;
    }
    resumePlayback() {
      this.paused = false;
    }
    get playbackPaused() {
      return this.paused;
    }
    setUserScale() {}
    static rect: object | null = null;
    getScreenRect() {
      return FakeRuntime.rect;
    }
  }
  class FakeBehavior {
    static made: FakeBehavior[] = [];
    started = false;
    disposed = false;
    quiet = false;
    paused = false;
    recalled: number | null = null;
    constructor(
      readonly renderer: unknown,
      readonly manifest: unknown,
      readonly options: Record<string, unknown>,
      readonly env: { clip?: unknown } = {},
    ) {
      FakeBehavior.made.push(this);
    }
    start() {
      this.started = true;
    }
    dispose() {
      this.disposed = true;
    }
    setPersonality() {}
    setQuiet(on: boolean) {
      this.quiet = on;
    }
    setPaused(on: boolean) {
      this.paused = on;
    }
    setPointer() {}
    recallTo(x: number) {
      this.recalled = x;
    }
    goHome() {}
    perches: unknown[] = [];
    setPerch(p: unknown) {
      this.perches.push(p);
    }
    setInteractive() {}
    strollTo() {}
    beginDrag() {}
    drag() {}
    endDrag() {}
  }
  class FakeWalker {
    static made: FakeWalker[] = [];
    started = false;
    paused = false;
    constructor(readonly renderer: unknown) {
      FakeWalker.made.push(this);
    }
    start() {
      this.started = true;
    }
    dispose() {}
    setPaused(on: boolean) {
      this.paused = on;
    }
    isPaused() {
      return this.paused;
    }
    setInteractive() {}
    beginDrag() {}
    drag() {}
    endDrag() {}
  }
  return { FakeRuntime, FakeBehavior, FakeWalker };
});

vi.mock("../../../shell/commands", () => ({
  setClickThrough: vi.fn(async (ignore: boolean) => {
    native.clickThrough.push(ignore);
    return null;
  }),
  setTrayTooltip: vi.fn(async (text: string) => {
    native.tooltips.push(text);
    return null;
  }),
  getMousePosition: vi.fn(async () => ({ clientX: 100, clientY: 50 })),
  getForegroundWindowInfo: vi.fn(async () => null),
  getMemoryUsage: vi.fn(async () => null),
  moveOverlayToMonitor: vi.fn(async () => null),
  openSettingsWindow: vi.fn(async () => null),
}));
vi.mock("../../../shell/events", () => ({
  listenTrayCommand: vi.fn(async (handler: (cmd: string) => void) => {
    native.tray = handler;
    return () => {
      native.tray = null;
    };
  }),
}));
vi.mock("../../../shell/window", () => ({
  getCurrentWindow: () => ({
    hide: async () => void native.window.push("hide"),
    show: async () => void native.window.push("show"),
    setFocus: async () => void native.window.push("focus"),
  }),
}));
vi.mock("../../../lib/log", () => ({ logError: vi.fn(async () => undefined), logInfo: vi.fn(async () => undefined) }));
vi.mock("../../settings", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../settings")>()),
  getSettings: vi.fn(async () => ({ ...native.settings })),
  setSettings: vi.fn(async (o: { setKey: string; newValue: unknown }) => void native.written.push(o)),
}));
vi.mock("../../account", () => ({
  getToken: vi.fn(async () => "token"),
  getSelectedSpriteId: vi.fn(async () => "mochi"),
  loadSpriteManifest: vi.fn(async () => ({ manifest: videoManifest("mochi"), offline: false })),
  fetchActiveSprite: vi.fn(async () => null),
  cacheSpriteManifest: vi.fn(async () => undefined),
  getSelectedPetId: vi.fn(async () => null),
  fetchPetManifest: vi.fn(async () => {
    throw new Error("no pet");
  }),
}));
vi.mock("../../sprite", async () => ({
  // The real check of what the service sent.
  parseSpriteManifest: (await vi.importActual<typeof import("../../sprite/model/manifest")>("../../sprite/model/manifest"))
    .parseSpriteManifest,
  SpriteRuntime: fakes.FakeRuntime,
  isVideoSprite: (m: { assetType?: string }) => m.assetType === "video_sprite",
  createSfxPlayer: () => ({
    configure() {},
    setVolume() {},
    onAction() {},
    setHeld(held: boolean) {
      native.soundHeld = held;
    },
    dispose() {},
  }),
  cacheVoiceLines: vi.fn(async (map: Record<string, string>) => map),
  loadPetRenderer: vi.fn(async () => {
    throw new Error("no GLB here");
  }),
  PetWalker: fakes.FakeWalker,
  animationFrames: {},
  clipFramesOf: (renderer: unknown) => ({ framesOf: renderer }),
}));
vi.mock("../../behavior", () => ({
  SpriteBehavior: fakes.FakeBehavior,
  createBrowserEnv: (_signals: unknown, clip: unknown) => ({ clip }),
}));

import { getForegroundWindowInfo } from "../../../shell/commands";
import { loadPetRenderer } from "../../sprite";
import { useSettingsStore } from "../../settings";
import { HIDDEN_UNTIL_KEY, HIDE_MS } from "../model/modes";
import { PERCH_INTERVAL_MS } from "../model/perch";
import { OverlayShell } from "./overlayShell";
import type { TrayCommand } from "../../../shell/events";

const { FakeRuntime, FakeBehavior, FakeWalker } = fakes;

function videoManifest(id: string) {
  return { version: 2, assetType: "video_sprite", id, actions: { idle: {} }, voice: {} };
}

function sprite(id: string) {
  return { id, manifest: videoManifest(id) as never, kind: "sprite" as const };
}

async function flush() {
  for (let i = 0; i < 20; i++) await Promise.resolve();
}

let shells: OverlayShell[] = [];
function newShell() {
  const s = new OverlayShell();
  shells.push(s);
  return s;
}

/** A shell with a layer but without the start-up sequence, for driving loads by hand. */
function withLayer() {
  const s = newShell();
  (s as unknown as { layer: unknown }).layer = document.createElement("div");
  return s;
}

beforeEach(() => {
  FakeRuntime.made = [];
  FakeRuntime.pending = [];
  FakeRuntime.rect = null;
  FakeBehavior.made = [];
  FakeWalker.made = [];
  Object.assign(native, { clickThrough: [], tooltips: [], window: [], tray: null, settings: {}, written: [], soundHeld: false });
  localStorage.clear();
});

afterEach(() => {
  for (const s of shells.splice(0)) s.dispose();
  vi.useRealTimers();
});

describe("loading", () => {
  it("an overtaken load disposes what it built and never reports", async () => {
    const shell = withLayer();
    const first = shell.loadSprite(sprite("a"));
    const second = shell.loadSprite(sprite("b"));
    await flush();
    expect(FakeRuntime.made).toHaveLength(2);
    // The first runtime was disposed when the second load began; its late success builds nothing.
    FakeRuntime.pending[0].resolve();
    await first;
    expect(FakeRuntime.made[0].disposed).toBe(true);
    expect(FakeBehavior.made).toHaveLength(0);
    FakeRuntime.pending[1].resolve();
    await second;
    expect(FakeBehavior.made).toHaveLength(1);
    expect(FakeBehavior.made[0].renderer).toBe(FakeRuntime.made[1]);
    expect(shell.view.getState().status).toBe("ready");
    expect(shell.loadedSpriteId).toBe("b");
  });

  it("hands the runtime a checked manifest and keeps only voice lines it may fetch", async () => {
    const shell = withLayer();
    const manifest = {
      ...videoManifest("a"),
      scale: 1e308,
      voice: { greet: "https://c.test/g.mp3", night: "asset://localhost/%2Fhome%2Fu%2Fsettings.json", idle: "velkamo://localhost/" },
    };
    const loading = shell.loadSprite({ id: "a", manifest: manifest as never, kind: "sprite" as const });
    await flush();
    expect(FakeRuntime.made[0].manifest).toMatchObject({ scale: 3, voice: { greet: "https://c.test/g.mp3" } });
    FakeRuntime.pending[0].resolve();
    await loading;
    expect(shell.voiceMap).toEqual({ greet: "https://c.test/g.mp3" });
  });

  it("a late failure of an overtaken load shows no error", async () => {
    const shell = withLayer();
    const first = shell.loadSprite(sprite("a"));
    const second = shell.loadSprite(sprite("b"));
    await flush();
    FakeRuntime.pending[1].resolve();
    await second;
    FakeRuntime.pending[0].reject(new Error("clip broken"));
    await first;
    expect(shell.view.getState()).toMatchObject({ status: "ready", loadError: "" });
  });

  it("the page going away mid-load disposes the runtime and sets nothing", async () => {
    const shell = withLayer();
    const load = shell.loadSprite(sprite("a"));
    await flush();
    const before = shell.view.getState().status;
    shell.dispose();
    FakeRuntime.pending[0].resolve();
    await load;
    expect(FakeRuntime.made[0].disposed).toBe(true);
    expect(FakeBehavior.made).toHaveLength(0);
    expect(shell.view.getState().status).toBe(before);
  });

  it("a renderer that cannot load shows its message", async () => {
    const shell = withLayer();
    const load = shell.loadSprite(sprite("a"));
    await flush();
    FakeRuntime.pending[0].reject(new Error("manifest has no actions"));
    await load;
    expect(shell.view.getState()).toMatchObject({ status: "error", loadError: "manifest has no actions" });
  });

  it("start-up sends its click-through wish before anything else and loads the selected sprite", async () => {
    const shell = newShell();
    shell.start(document.createElement("div"));
    await flush();
    expect(native.clickThrough[0]).toBe(true);
    expect(FakeRuntime.made).toHaveLength(1);
    FakeRuntime.pending[0].resolve();
    await vi.waitFor(() => expect(shell.view.getState().status).toBe("ready"));
    expect(FakeBehavior.made[0].started).toBe(true);
    // Its controller steps on the frames of this sprite's own clip.
    expect(FakeBehavior.made[0].env.clip).toEqual({ framesOf: FakeRuntime.made[0] });
  });
});

describe("click-through", () => {
  it("the window is told only when the wish changes, however long the cursor stays", async () => {
    // The cursor (100, 50) lies on the sprite.
    FakeRuntime.rect = { x: 50, y: 0, width: 100, height: 100, centerX: 100, topY: 0 };
    const shell = newShell();
    shell.start(document.createElement("div"));
    await flush();
    FakeRuntime.pending[0].resolve();
    await vi.waitFor(() => expect(shell.view.getState().status).toBe("ready"));
    await new Promise((r) => setTimeout(r, 1000));
    expect(native.clickThrough).toEqual([true, false]);
    // Off the sprite the wish to let the mouse through is sent once.
    FakeRuntime.rect = { x: 500, y: 500, width: 10, height: 10, centerX: 505, topY: 500 };
    await new Promise((r) => setTimeout(r, 1000));
    expect(native.clickThrough).toEqual([true, false, true]);
  });
});

describe("hiding and tray commands", () => {
  async function ready() {
    const shell = newShell();
    shell.start(document.createElement("div"));
    await flush();
    FakeRuntime.pending[0].resolve();
    await vi.waitFor(() => expect(shell.view.getState().status).toBe("ready"));
    return { shell, runtime: FakeRuntime.made[0], behavior: FakeBehavior.made[0] };
  }

  it("pause and quiet follow the tray, the tooltip with them", async () => {
    const { shell, behavior } = await ready();
    const cases: Array<[string, string, boolean, boolean, string]> = [
      ["toggle_pause", "paused", false, true, "tray.paused"],
      ["toggle_quiet", "quiet", true, false, "tray.quiet"],
      ["toggle_pause", "paused", false, true, "tray.paused"],
      ["toggle_pause", "normal", false, false, "tray.normal"],
      ["unknown", "normal", false, false, "tray.normal"],
    ];
    for (const [cmd, mode, quiet, paused, tooltip] of cases) {
      native.tray!(cmd);
      expect(shell.view.getState().mode, cmd).toBe(mode);
      expect([behavior.quiet, behavior.paused], cmd).toEqual([quiet, paused]);
      await flush();
      expect(native.tooltips.at(-1), cmd).toBe(tooltip);
    }
  });

  it("holds the sprite still behind a full-screen application and while paused, and lets it go when both end", async () => {
    const { shell, runtime, behavior } = await ready();
    const pointerLoop = () => (shell as unknown as { pointerLoop: unknown }).pointerLoop !== null;
    // [step, clip paused and sound held, behaviour loop paused, quiet, pointer loop, tooltip]
    const steps: Array<[string, () => void, boolean, boolean, boolean, boolean, string]> = [
      ["meeting in front", () => shell.setBusy(true), false, false, true, true, "tray.quiet"],
      ["full-screen in front", () => shell.setFullscreen(true), true, true, true, false, "tray.quiet"],
      ["paused from the tray", () => native.tray!("toggle_pause"), true, true, true, false, "tray.paused"],
      ["full-screen gone", () => (shell.setFullscreen(false), shell.setBusy(false)), true, true, false, true, "tray.paused"],
      ["pause ended", () => native.tray!("toggle_pause"), false, false, false, true, "tray.normal"],
      ["full-screen again", () => (shell.setFullscreen(true), shell.setBusy(true)), true, true, true, false, "tray.quiet"],
      ["hidden", () => native.tray!("hide15"), true, true, true, false, "tray.paused"],
      ["shown while still full-screen", () => native.tray!("show"), true, true, true, false, "tray.quiet"],
      ["full-screen gone", () => (shell.setFullscreen(false), shell.setBusy(false)), false, false, false, true, "tray.normal"],
    ];
    for (const [what, act, clip, loop, quiet, pointer, tooltip] of steps) {
      act();
      await flush();
      expect([runtime.paused, native.soundHeld, behavior.paused, behavior.quiet], what).toEqual([clip, clip, loop, quiet]);
      expect(pointerLoop(), what).toBe(pointer);
      // Without the pointer loop the window lets every click through.
      if (!pointer) expect(native.clickThrough.at(-1), what).toBe(true);
      expect(native.tooltips.at(-1), what).toBe(tooltip);
    }
  });

  it("holds a GLB pet still too: its renderer draws no frame and its walker does not walk", async () => {
    vi.mocked(loadPetRenderer).mockResolvedValueOnce(FakeRuntime as never);
    const shell = withLayer();
    const load = shell.loadSprite({ id: "pip", manifest: { glb: "https://example.test/pip.glb" } as never, kind: "pet" });
    await flush();
    FakeRuntime.pending[0].resolve();
    await load;
    expect(shell.view.getState().status).toBe("ready");
    const [pet, walker] = [FakeRuntime.made[0], FakeWalker.made[0]];
    expect(walker.renderer).toBe(pet);
    expect([walker.started, pet.paused, walker.paused]).toEqual([true, false, false]);
    // [step, pet and walker still]
    const steps: Array<[string, () => void, boolean]> = [
      ["quiet", () => shell.setMode("quiet"), false],
      ["meeting in front", () => shell.setBusy(true), false],
      ["full-screen in front", () => shell.setFullscreen(true), true],
      ["paused", () => shell.setMode("paused"), true],
      ["full-screen gone", () => shell.setFullscreen(false), true],
      ["pause ended", () => shell.setMode("normal"), false],
      ["hidden", () => shell.hideFor15Min(), true],
    ];
    for (const [what, act, still] of steps) {
      act();
      expect([pet.paused, walker.paused], what).toEqual([still, still]);
    }
  });

  it("the window perch stops polling while the sprite is still and keeps its perch", async () => {
    const { shell, behavior } = await ready();
    vi.useFakeTimers();
    useSettingsStore.setState({ windowPerch: true });
    try {
      const asked = () => vi.mocked(getForegroundWindowInfo).mock.calls.length;
      await vi.advanceTimersByTimeAsync(3 * PERCH_INTERVAL_MS);
      expect(asked()).toBeGreaterThan(1);
      shell.setFullscreen(true);
      const perches = behavior.perches.length;
      const before = asked();
      await vi.advanceTimersByTimeAsync(10 * PERCH_INTERVAL_MS);
      expect(asked()).toBe(before);
      expect(behavior.perches.length).toBe(perches);
      shell.setFullscreen(false);
      await flush();
      expect(asked()).toBe(before + 1);
    } finally {
      useSettingsStore.setState({ windowPerch: false });
    }
  });

  it("recall puts the sprite under the cursor", async () => {
    const { behavior } = await ready();
    native.tray!("recall");
    await vi.waitFor(() => expect(behavior.recalled).toBe(100 - window.innerWidth / 2));
  });

  it("hide15 hides for 15 minutes; show ends it early and the timer no longer fires", async () => {
    const { shell, runtime, behavior } = await ready();
    vi.useFakeTimers();
    native.tray!("hide15");
    await flush();
    expect(native.window).toEqual(["hide"]);
    expect(runtime.paused && behavior.paused).toBe(true);
    expect(native.tooltips.at(-1)).toBe("tray.paused");
    vi.advanceTimersByTime(5 * 60_000);
    native.tray!("show");
    expect(shell.view.getState()).toMatchObject({ hidden: false, mode: "normal" });
    expect(runtime.paused || behavior.paused).toBe(false);
    expect(localStorage.getItem(HIDDEN_UNTIL_KEY)).toBeNull();
    vi.advanceTimersByTime(HIDE_MS);
    await flush();
    expect(native.window).toEqual(["hide"]);
  });

  // [command, mode after it, sprite still after it]
  it.each<[TrayCommand, string, boolean]>([
    ["show", "normal", false],
    ["recall", "normal", false],
    ["go_home", "normal", false],
    ["toggle_quiet", "quiet", false],
    ["toggle_pause", "paused", true],
  ])("tray %s ends a hide: the tray has shown the window already", async (cmd, mode, still) => {
    const { shell, runtime, behavior } = await ready();
    vi.useFakeTimers();
    native.tray!("hide15");
    await flush();
    native.window = [];
    native.tray!(cmd);
    await flush();
    expect(shell.view.getState()).toMatchObject({ hidden: false, mode });
    expect([runtime.paused, behavior.paused]).toEqual([still, still]);
    expect(localStorage.getItem(HIDDEN_UNTIL_KEY)).toBeNull();
    // The page does not show the window itself, nor later when the time is out.
    vi.advanceTimersByTime(HIDE_MS);
    await flush();
    expect(native.window).toEqual([]);
  });

  it("a reload while hidden keeps the time that is left, then shows the window again", async () => {
    const first = await ready();
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
    first.shell.hideFor15Min();
    vi.advanceTimersByTime(10 * 60_000);
    // The page reloads: its engine goes, a new one starts.
    first.shell.dispose();
    native.window = [];
    const shell = newShell();
    shell.start(document.createElement("div"));
    await flush();
    expect(shell.view.getState().hidden).toBe(true);
    expect(native.window).toEqual(["hide"]);
    FakeRuntime.pending.at(-1)!.resolve();
    await flush();
    await flush();
    expect(shell.view.getState().status).toBe("ready");
    const runtime = FakeRuntime.made.at(-1)!;
    expect(runtime.paused && FakeBehavior.made.at(-1)!.paused).toBe(true);
    vi.advanceTimersByTime(5 * 60_000 - 1000);
    expect(native.window).toEqual(["hide"]);
    vi.advanceTimersByTime(1000);
    await flush();
    expect(native.window).toEqual(["hide", "show"]);
    expect(shell.view.getState().hidden).toBe(false);
    expect(runtime.paused).toBe(false);
    expect(localStorage.getItem(HIDDEN_UNTIL_KEY)).toBeNull();
  });

  it("a hide whose time ran out during a reload shows the window at once", async () => {
    localStorage.setItem(HIDDEN_UNTIL_KEY, String(Date.now() - 1000));
    const shell = newShell();
    shell.start(document.createElement("div"));
    await flush();
    expect(native.window).toEqual(["show"]);
    expect(shell.view.getState().hidden).toBe(false);
  });
});
