// Notices a shown clip that has stopped bringing frames while it should play,
// and has it started afresh.
//
// On a busy machine WebKitGTK's media pipeline can leave a clip standing on a
// frame for good: the end of the stream arrives while the reported position
// is a frame short of the duration, the player takes it for a stray one and
// drops it, so no `ended` ever comes; a seek back on such an element, or a
// pause and play, often brings no frame either. Only a fresh pipeline (the
// clip handed to the other element from a new source) plays again. The
// watchdog only reads the element's position once a second while a clip
// should play: nothing runs per frame, and nothing at all while the sprite is
// held, hidden or shows a poster.

/** What the watchdog reads of the shown clip. */
export interface ClipSample {
  /** Which element shows the clip, counted up on every hand-over: a new one is watched from scratch. */
  clip: number;
  /** The element's current time, in seconds. */
  position: number;
  /** The clip's duration in seconds; NaN while unknown. */
  duration: number;
}

export interface WatchedClip {
  /** The shown clip, or null when no clip is shown. */
  sample(): ClipSample | null;
  /** Starts the shown clip afresh (a new pipeline, not a seek). */
  restart(): void;
  /** Called once when restarts did not help: the clip stays on its frame until the next `watch`. */
  giveUp?(): void;
  /** Called at every check, so playback tied to the clip (its sound) is checked on the same beat. */
  checked?(now: number): void;
}

export interface WatchdogTimers {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

/** How often the position is read while a clip should play. */
export const WATCH_INTERVAL_MS = 1000;
/** A clip whose position stood still this long has stalled. */
export const STALL_MS = 2500;
/**
 * A clip standing at its end this long has lost its end: the page's own loop
 * starts a clip again as soon as it ends (the seek back moves the position at once).
 */
export const END_STALL_MS = 1000;
/** How near the duration counts as the end: the dropped end came a frame short of it. */
export const END_WINDOW_S = 0.1;
/** Restarts in a row that brought no frame before the watchdog lets the clip be. */
export const MAX_RESTARTS = 4;

export type WatchVerdict = "playing" | "restart" | "give-up";

export interface WatchState {
  /** The sample progress is measured against; null until the first one of this clip. */
  base: ClipSample | null;
  /** When the position last moved (or the clip was last started). */
  movedAt: number;
  /** Restarts since the position last moved. */
  restarts: number;
}

export const freshWatch = (now: number): WatchState => ({ base: null, movedAt: now, restarts: 0 });

export function atEnd(s: ClipSample): boolean {
  return Number.isFinite(s.duration) && s.duration > 0 && s.position >= s.duration - END_WINDOW_S;
}

/**
 * How long a clip may stand still before it is restarted. Each restart that
 * brought no frame doubles the wait, so a machine too busy to start a clip
 * quickly is not made busier by restarting it over and over.
 */
export function stallLimitMs(sample: ClipSample, restarts: number): number {
  return (atEnd(sample) ? END_STALL_MS : STALL_MS) * 2 ** restarts;
}

/** One reading of the shown clip: the state to keep and what to do. */
export function judge(state: WatchState, sample: ClipSample | null, now: number): { state: WatchState; verdict: WatchVerdict } {
  // Nothing shown, or another element now shows it (a switch, a restart's
  // hand-over): its progress is measured from here.
  if (sample === null || state.base === null || sample.clip !== state.base.clip) {
    return { state: { ...state, base: sample, movedAt: now }, verdict: "playing" };
  }
  if (sample.position !== state.base.position) {
    return { state: { base: sample, movedAt: now, restarts: 0 }, verdict: "playing" };
  }
  if (now - state.movedAt < stallLimitMs(sample, state.restarts)) return { state, verdict: "playing" };
  if (state.restarts >= MAX_RESTARTS) return { state, verdict: "give-up" };
  return { state: { base: null, movedAt: now, restarts: state.restarts + 1 }, verdict: "restart" };
}

export class ClipWatchdog {
  private state: WatchState;
  private timer: unknown = undefined;

  constructor(
    private readonly clip: WatchedClip,
    private readonly timers: WatchdogTimers,
    private readonly now: () => number,
  ) {
    this.state = freshWatch(now());
  }

  /** True while the clip is being watched. */
  get watching(): boolean {
    return this.timer !== undefined;
  }

  /** A clip was put on screen to play (a new action, a resume): watched from scratch. */
  watch(): void {
    this.state = freshWatch(this.now());
    this.arm();
  }

  /** Nothing should play (held, hidden, a poster, disposed): no timer runs. */
  stop(): void {
    if (this.timer !== undefined) this.timers.clearTimeout(this.timer);
    this.timer = undefined;
  }

  private arm(): void {
    this.stop();
    this.timer = this.timers.setTimeout(this.check, WATCH_INTERVAL_MS);
  }

  private readonly check = (): void => {
    this.timer = undefined;
    const now = this.now();
    this.clip.checked?.(now);
    const { state, verdict } = judge(this.state, this.clip.sample(), now);
    this.state = state;
    if (verdict === "give-up") {
      this.clip.giveUp?.();
      return;
    }
    // Armed before the restart, which may stop or re-arm the watch itself.
    this.arm();
    if (verdict === "restart") this.clip.restart();
  };
}
