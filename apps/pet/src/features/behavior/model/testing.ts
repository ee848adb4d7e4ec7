// Test doubles for the behaviour: a fake clock that drives frames and timers,
// a seeded random source and a renderer that records what it is told.
import type { BehaviorEnv } from "./env";
import { type BehaviorOptions, SpriteBehavior } from "./SpriteBehavior";
import { type ClipHost, createClipFrames, type ScreenBounds, type ScreenRect, type SpriteManifest, type SpriteRenderer } from "../../sprite";

/** Mulberry32: small, fast and reproducible. */
export function seededRandom(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/** A random source that answers the given values in turn, then `rest`. */
export function scriptedRandom(values: number[], rest = 0.5): () => number {
  let i = 0;
  return () => (i < values.length ? values[i++] : rest);
}

/** An element that calls back on each new frame its clip brings. */
export class FakeClipVideo {
  private readonly waits = new Map<number, (t: number) => void>();
  private next = 1;

  requestVideoFrameCallback(callback: (t: number) => void): number {
    this.waits.set(this.next, callback);
    return this.next++;
  }

  cancelVideoFrameCallback(handle: number): void {
    this.waits.delete(handle);
  }

  get waiting(): number {
    return this.waits.size;
  }

  newFrame(t: number): void {
    const ready = [...this.waits.values()];
    this.waits.clear();
    for (const callback of ready) callback(t);
  }
}

/** A sprite's clip on the fake clock: while it plays, its element brings a frame every 1000 / fps ms. */
export class FakeClip implements ClipHost {
  video = new FakeClipVideo();
  fps: number;
  playing: boolean;
  /** Counts as playing but brings no frames. */
  stalled = false;
  /** Frame n is due at origin + n × 1000 / fps: counted, so that no rounding drifts the times. */
  private origin: number;
  private n = 1;
  private readonly listeners = new Set<() => void>();

  constructor(fps: number, playing: boolean, now: number) {
    this.fps = fps;
    this.playing = playing;
    this.origin = now;
  }

  get clipVideo(): FakeClipVideo | null {
    return this.playing ? this.video : null;
  }

  onClipChange(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  get listening(): number {
    return this.listeners.size;
  }

  play(now: number, fps = this.fps): void {
    this.fps = fps;
    this.playing = true;
    this.stalled = false;
    this.restart(now);
    this.changed();
  }

  stop(): void {
    this.playing = false;
    this.changed();
  }

  /** Brings frames again, the next one 1000 / fps ms from now. */
  unstall(now: number): void {
    this.stalled = false;
    this.restart(now);
  }

  /** Another element takes over with the next clip, as a switch of action does. */
  switchElement(now: number): void {
    this.video = new FakeClipVideo();
    this.restart(now);
    this.changed();
  }

  /** When the next frame is due; never while stopped or stalled. */
  dueAt(): number {
    return this.playing && !this.stalled ? this.origin + (this.n * 1000) / this.fps : Infinity;
  }

  deliver(t: number): void {
    this.n++;
    this.video.newFrame(t);
  }

  private restart(now: number): void {
    this.origin = now;
    this.n = 1;
  }

  private changed(): void {
    for (const listener of [...this.listeners]) listener();
  }
}

export interface FakeEnvOptions {
  /** Wall clock at monotonic time 0, as "HH:MM". */
  wallAtZero?: string;
  /** Monotonic time at creation, ms. */
  start?: number;
  random?: () => number;
  /** Answer of each memory poll (a function of the monotonic time), or a thrower. */
  memory?: (now: number) => unknown;
  /** A clip for the controller to step on, playing from the start unless said otherwise. */
  clip?: { fps: number; playing?: boolean };
}

export type FakeEnv = BehaviorEnv & {
  readonly time: number;
  setTime(t: number): void;
  setWall(hhmm: string): void;
  /** Runs due timers and lets their promise answers settle. */
  settle(): Promise<void>;
  /** Advances by `ms`, delivering an animation frame every `frameMs`, the clip's frames when due, and running due timers. */
  advance(ms: number, frameMs?: number): Promise<void>;
  /** Advances synchronously without frames or timers. */
  jump(ms: number): void;
  pendingFrames(): number;
  memoryCalls: number;
  memory: (now: number) => unknown;
  /** The clip behind `clip`, when the options asked for one. */
  clipHost: FakeClip | null;
};

export function createFakeEnv(options: FakeEnvOptions = {}): FakeEnv {
  let time = options.start ?? 1000;
  let wallOffsetMs = 0;
  const setWall = (hhmm: string) => {
    const [h, m] = hhmm.split(":").map(Number);
    wallOffsetMs = (h * 60 + m) * 60_000 - time;
  };
  const wallMs = () => ((((time + wallOffsetMs) % 86_400_000) + 86_400_000) % 86_400_000);
  let nextFrame = 1;
  const frames = new Map<number, (t: number) => void>();
  let nextTimer = 1;
  const timers = new Map<number, { at: number; fn: () => void }>();

  const runDueTimers = () => {
    let ran = false;
    for (;;) {
      let due: [number, { at: number; fn: () => void }] | undefined;
      for (const entry of timers) if (entry[1].at <= time && (!due || entry[1].at < due[1].at)) due = entry;
      if (!due) return ran;
      timers.delete(due[0]);
      due[1].fn();
      ran = true;
    }
  };
  const flush = async () => {
    for (let i = 0; i < 5; i++) await Promise.resolve();
  };
  const clipHost = options.clip ? new FakeClip(options.clip.fps, options.clip.playing ?? true, time) : null;

  const env: FakeEnv = {
    clock: {
      now: () => time,
      localHour: () => Math.floor(wallMs() / 3_600_000),
      localMinute: () => Math.floor(wallMs() / 60_000) % 60,
    },
    random: options.random ?? seededRandom(1),
    frames: {
      request(cb) {
        const h = nextFrame++;
        frames.set(h, cb);
        return h;
      },
      cancel(h) {
        frames.delete(h);
      },
    },
    timers: {
      setTimeout(fn, ms) {
        const h = nextTimer++;
        timers.set(h, { at: time + Math.max(0, ms), fn });
        return h;
      },
      clearTimeout(h) {
        timers.delete(h as number);
      },
    },
    signals: {
      memoryUsage: async () => {
        env.memoryCalls++;
        return env.memory(time);
      },
    },
    get time() {
      return time;
    },
    setTime(t: number) {
      time = t;
    },
    setWall,
    async settle() {
      await flush();
      while (runDueTimers()) await flush();
    },
    async advance(ms: number, frameMs = 16) {
      const end = time + ms;
      let nextFrameAt = time + frameMs;
      while (time < end) {
        const clipAt = clipHost?.dueAt() ?? Infinity;
        time = Math.min(end, nextFrameAt, clipAt);
        if (runDueTimers()) await flush();
        if (clipHost && time >= clipAt) clipHost.deliver(time);
        if (time >= nextFrameAt || time >= end) {
          nextFrameAt = time + frameMs;
          const ready = [...frames];
          frames.clear();
          for (const [, cb] of ready) cb(time);
        }
      }
    },
    jump(ms: number) {
      time += ms;
    },
    pendingFrames: () => frames.size,
    memoryCalls: 0,
    memory: options.memory ?? (() => 40),
    clipHost,
  };
  if (clipHost) env.clip = createClipFrames(clipHost, env.timers);
  setWall(options.wallAtZero ?? "12:00");
  return env;
}

export type RendererCall =
  | { op: "play"; name: string }
  | { op: "setFacing"; direction: number }
  | { op: "setPositionPx"; x: number; y: number };

/** A renderer that records `play`, `setFacing` and `setPositionPx`. */
export class FakeRenderer implements SpriteRenderer<SpriteManifest> {
  worldX = 0;
  worldY = 0;
  screenBoundsPx: ScreenBounds = { halfW: 640, halfH: 400 };
  rect: ScreenRect | null = null;
  current: string | null = null;
  facing = 1;
  calls: RendererCall[] = [];
  private readonly actions: Set<string>;

  constructor(actions: Iterable<string>) {
    this.actions = new Set(actions);
  }

  play(name: string): void {
    this.calls.push({ op: "play", name });
    this.current = name;
  }

  hasAction(name: string): boolean {
    return this.actions.has(name);
  }

  setFacing(direction: number): void {
    this.calls.push({ op: "setFacing", direction });
    this.facing = direction >= 0 ? 1 : -1;
  }

  setPositionPx(x: number, y: number): void {
    this.calls.push({ op: "setPositionPx", x, y });
    this.worldX = x;
    this.worldY = y;
  }

  getScreenRect(): ScreenRect | null {
    return this.rect;
  }

  // The behaviour neither loads, scales nor disposes the renderer: the overlay does.
  async load(): Promise<void> {}
  setUserScale(): void {}
  dispose(): void {}

  plays(): string[] {
    return this.calls.flatMap((c) => (c.op === "play" ? [c.name] : []));
  }

  clear(): void {
    this.calls = [];
  }
}

export interface ActionSpec {
  triggers?: string[];
  durationMs?: number;
  /** false: the action has no alpha clip. */
  alpha?: boolean;
}

/**
 * A manifest whose actions all have clips unless said otherwise, as the service
 * sends it: fields left out stay out, as the behaviour must cope with that.
 */
export function makeManifest(
  actions: Record<string, ActionSpec> | string[],
  extra: { defaultAction?: string; subjectKind?: string } = {},
): SpriteManifest {
  const entries: [string, ActionSpec][] = Array.isArray(actions) ? actions.map((n) => [n, {}]) : Object.entries(actions);
  const out: Record<string, unknown> = {};
  for (const [name, spec] of entries) {
    Object.defineProperty(out, name, {
      enumerable: true,
      configurable: true,
      writable: true,
      value: {
        ...(spec.alpha === false ? {} : { alpha: `https://media.test/${name}.webm` }),
        ...(spec.durationMs === undefined ? {} : { durationMs: spec.durationMs }),
        triggers: spec.triggers ?? [],
      },
    });
  }
  const raw = { version: 2, assetType: "video_sprite", defaultAction: entries[0]?.[0], ...extra, actions: out };
  return raw as SpriteManifest;
}

export interface BehaviorSetup {
  actions?: Record<string, ActionSpec> | string[];
  kind?: "pet" | "human";
  defaultAction?: string;
  options?: BehaviorOptions;
  env?: FakeEnvOptions;
  /** Actions the renderer refuses although the manifest has clips for them. */
  rendererLacks?: string[];
  halfW?: number;
  halfH?: number;
}

/** A controller on the fake clock and renderer; the renderer starts 1280 x 800. */
export function makeBehavior(setup: BehaviorSetup = {}) {
  const actions = setup.actions ?? ["idle", "walk"];
  const manifest = makeManifest(actions, {
    defaultAction: setup.defaultAction ?? (Array.isArray(actions) ? actions[0] : Object.keys(actions)[0]),
    subjectKind: setup.kind === "pet" ? "pet" : undefined,
  });
  const lacks = new Set(setup.rendererLacks ?? []);
  const renderer = new FakeRenderer(Object.keys(manifest.actions).filter((a) => !lacks.has(a)));
  renderer.screenBoundsPx = { halfW: setup.halfW ?? 640, halfH: setup.halfH ?? 400 };
  const env = createFakeEnv(setup.env);
  const b = new SpriteBehavior(renderer, manifest, setup.options ?? {}, env);
  return { b, r: renderer, env, manifest };
}
