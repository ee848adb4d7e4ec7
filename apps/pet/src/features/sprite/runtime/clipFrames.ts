// The controller's clock while a clip plays: the active <video>'s own new frames.
import type { ClipFrameSource, ClipStop } from "../model/clipFrames";
import { SpriteRuntime } from "./SpriteRuntime";

/**
 * A clip that counts as playing but brings no frame for this long is given up
 * until it brings one again (three frames of a 15 fps clip; the media pipeline
 * can hold an element's frames back this long while another element starts).
 */
export const CLIP_STALL_MS = 200;

type VideoFrameCallback = (now: number) => void;

/** The part of a video element used here. */
export interface FrameVideo {
  requestVideoFrameCallback?(callback: VideoFrameCallback): number;
  cancelVideoFrameCallback?(handle: number): void;
}

/** What the source reads from the renderer. */
export interface ClipHost {
  readonly clipVideo: FrameVideo | null;
  onClipChange(listener: () => void): () => void;
}

export interface ClipTimers {
  setTimeout(callback: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

interface Pending {
  video: FrameVideo;
  vfc: number;
  timer: unknown;
  onFrame: (t: number) => void;
  onStop: (why: ClipStop) => void;
}

const canCallBack = (v: FrameVideo | null): v is Required<FrameVideo> =>
  v !== null && typeof v.requestVideoFrameCallback === "function" && typeof v.cancelVideoFrameCallback === "function";

class VideoClipFrames implements ClipFrameSource {
  private next = 1;
  private readonly pending = new Map<number, Pending>();
  private unsubscribe: (() => void) | null = null;
  /** The element that stalled, and the wait for its next frame, which makes it count again. */
  private stalled: { video: Required<FrameVideo>; vfc: number } | null = null;

  constructor(
    private readonly host: ClipHost,
    private readonly timers: ClipTimers,
  ) {}

  playing(): boolean {
    return this.usable() !== null;
  }

  request(onFrame: (t: number) => void, onStop: (why: ClipStop) => void): number {
    const handle = this.next++;
    const video = this.usable();
    if (video === null) {
      // Asked while nothing plays: answered as a stop, after the caller's own step has returned.
      const timer = this.timers.setTimeout(() => this.stop(handle, "changed"), 0);
      this.pending.set(handle, { video: {}, vfc: 0, timer, onFrame, onStop });
      return handle;
    }
    const vfc = video.requestVideoFrameCallback((now) => {
      if (!this.forget(handle, true)) return;
      onFrame(now);
    });
    const timer = this.timers.setTimeout(() => this.stop(handle, "stalled"), CLIP_STALL_MS);
    this.pending.set(handle, { video, vfc, timer, onFrame, onStop });
    this.unsubscribe ??= this.host.onClipChange(() => this.recheck());
    return handle;
  }

  cancel(handle: number): void {
    this.forget(handle);
  }

  /** The playing clip's element, unless it has stalled and brought no frame since. */
  private usable(): Required<FrameVideo> | null {
    const video = this.host.clipVideo;
    this.dropStalledUnlessShown();
    if (!canCallBack(video)) return null;
    return this.stalled?.video === video ? null : video;
  }

  private markStalled(video: FrameVideo): void {
    if (!canCallBack(video) || this.stalled?.video === video) return;
    this.dropStalled();
    const entry = {
      video,
      vfc: video.requestVideoFrameCallback(() => {
        if (this.stalled !== entry) return;
        this.stalled = null;
        this.unsubscribeIfIdle();
      }),
    };
    this.stalled = entry;
    this.unsubscribe ??= this.host.onClipChange(() => this.recheck());
  }

  /**
   * A pending frame callback keeps the view's frame clock ticking even on a
   * paused element: the wait on a stalled element goes once it no longer shows the clip.
   */
  private dropStalledUnlessShown(): void {
    if (this.stalled !== null && this.stalled.video !== this.host.clipVideo) this.dropStalled();
  }

  private dropStalled(): void {
    if (this.stalled === null) return;
    this.stalled.video.cancelVideoFrameCallback(this.stalled.vfc);
    this.stalled = null;
    this.unsubscribeIfIdle();
  }

  private unsubscribeIfIdle(): void {
    if (this.pending.size > 0 || this.stalled !== null || !this.unsubscribe) return;
    this.unsubscribe();
    this.unsubscribe = null;
  }

  /** A wait on an element that is no longer the playing clip would never end. */
  private recheck(): void {
    const now = this.host.clipVideo;
    for (const [handle, p] of [...this.pending]) if (p.video !== now) this.stop(handle, "changed");
    this.dropStalledUnlessShown();
  }

  private stop(handle: number, why: ClipStop): void {
    const p = this.pending.get(handle);
    if (!p || !this.forget(handle)) return;
    if (why === "stalled") this.markStalled(p.video);
    p.onStop(why);
  }

  /** Drops a wait and what it holds; false when it had already ended. */
  private forget(handle: number, called = false): boolean {
    const p = this.pending.get(handle);
    if (!p) return false;
    this.pending.delete(handle);
    this.timers.clearTimeout(p.timer);
    if (p.vfc !== 0 && !called) p.video.cancelVideoFrameCallback?.(p.vfc);
    this.unsubscribeIfIdle();
    return true;
  }
}

export function createClipFrames(host: ClipHost, timers: ClipTimers = globalThis): ClipFrameSource {
  return new VideoClipFrames(host, timers);
}

/** The clip frames of a video sprite's renderer; null for any other renderer (the GLB pet). */
export function clipFramesOf(renderer: unknown): ClipFrameSource | null {
  return renderer instanceof SpriteRuntime ? createClipFrames(renderer) : null;
}
