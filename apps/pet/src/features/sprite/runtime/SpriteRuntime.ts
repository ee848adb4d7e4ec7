// Draws a video sprite: each action a looping clip with transparency, switched with a short cross-fade.
import { cacheAsset, cacheClip, localClipBlobUrl } from "../api/mediaCache";
import { clipOf, computeUseStackedAlpha, preferredActionKey, resolveActionKey } from "../model/actions";
import { spriteCacheNamespace } from "../model/cacheNames";
import { DEFAULT_INTRINSIC_SIZE, displaySize, facingOf, spriteScreenRect } from "../model/layout";
import { manifestScale, type RendererOptions, type ScreenBounds, type ScreenRect, type SpriteManifest, type SpriteRenderer } from "../model/manifest";
import { atEnd, ClipWatchdog, type ClipSample, type WatchdogTimers } from "../model/clipWatchdog";
import { StackedAlphaCompositor } from "./glCompositor";

export const USE_STACKED_ALPHA = computeUseStackedAlpha(typeof navigator === "undefined" ? undefined : navigator.userAgent);
export const sleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

/** A clip fetched into the cache, and whether it is a stacked-alpha MP4. */
interface ResolvedClip {
  local: string;
  stacked: boolean;
}

export interface SpriteRuntimeOptions extends RendererOptions {
  onActionChange?: (name: string) => void;
  /** About once a second while a clip plays, on the clip watchdog's beat (page clock, ms). */
  onPlaybackCheck?: (now: number) => void;
}

/** Where the runtime gets its media; the defaults use the media cache. Tests pass their own. */
export interface SpriteMedia {
  /** The web view drops VP9's alpha: only stacked-alpha clips play. */
  stackedAlpha: boolean;
  /** The local URL of a cached clip (downloaded first when missing). */
  clip(url: string, key: string, ext: string): Promise<string>;
  /** A URL a video element can play for a local clip; the runtime gives it back with `release`. */
  playable(localUrl: string): Promise<string>;
  /** A URL an image element can show. */
  poster(url: string, key: string): Promise<string>;
  release(url: string): void;
  createCompositor(canvas: HTMLCanvasElement): StackedAlphaCompositor | null;
}

/** The timers and clock of the clip watchdog; tests pass their own. */
export interface SpriteClock extends WatchdogTimers {
  now(): number;
}

const pageClock: SpriteClock = {
  setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
  clearTimeout: (h) => globalThis.clearTimeout(h as ReturnType<typeof setTimeout>),
  now: () => performance.now(),
};

export const defaultSpriteMedia: SpriteMedia = {
  stackedAlpha: USE_STACKED_ALPHA,
  clip: (url, key, ext) => cacheClip(url, key, ext),
  playable: (localUrl) => localClipBlobUrl(localUrl),
  poster: (url, key) => cacheAsset(url, key, "png"),
  release: (url) => URL.revokeObjectURL(url),
  createCompositor: (canvas) => StackedAlphaCompositor.create(canvas),
};

const CROSSFADE_MS = 130;
const PAUSE_OLD_AFTER_MS = CROSSFADE_MS + 30;
const PRECACHE_TRIES = 3;
/** Longest wait for a clip to start before the next switch may go ahead. */
const START_WAIT_MS = 10_000;
/** HTMLMediaElement.HAVE_FUTURE_DATA: the element can play on from where it is. */
const HAVE_FUTURE_DATA = 3;
/** Events after which an element may bring no further frames. */
const CLIP_STOP_EVENTS = ["pause", "emptied", "ended", "waiting", "error"] as const;

function layerStyle(el: HTMLElement): void {
  Object.assign(el.style, {
    position: "absolute",
    inset: "0",
    display: "block",
    width: "100%",
    height: "100%",
    pointerEvents: "none",
    opacity: "0",
    transition: `opacity ${CROSSFADE_MS}ms linear`,
  });
}

export class SpriteRuntime implements SpriteRenderer<SpriteManifest> {
  static readonly CROSSFADE_MS = CROSSFADE_MS;

  readonly wrapper: HTMLDivElement;
  readonly videos: [HTMLVideoElement, HTMLVideoElement];
  readonly posterImg: HTMLImageElement;
  private activeIdx: 0 | 1 = 0;
  /** The playable URL each video was given, released when replaced. */
  private readonly videoUrls: [string | null, string | null] = [null, null];
  /** The WebGL compositor, made when the first stacked-alpha clip needs it. */
  private compositor: StackedAlphaCompositor | null = null;
  private compositorTried = false;
  /** Whether each video holds a stacked-alpha clip (drawn by the compositor, not shown itself). */
  private readonly stackedClip: [boolean, boolean] = [false, false];
  private manifest: SpriteManifest | null = null;
  private current: string | null = null;
  private playSeq = 0;
  private disposed = false;
  /** Playback is paused: a clip handed over now shows its first frame and stops there. */
  private held = false;
  private readonly resolvedAlpha = new Map<string, ResolvedClip>();
  private readonly resolvedPoster = new Map<string, string>();
  private intrinsicW: number = DEFAULT_INTRINSIC_SIZE.w;
  private intrinsicH: number = DEFAULT_INTRINSIC_SIZE.h;
  private userScale: number;
  private _worldX = 0;
  private _worldY = 0;
  private facing: 1 | -1 = 1;
  private centerXcss = 0;
  private feetYcss = 0;
  private readonly onResize = () => this.applyLayout();
  /** The hand-over of clips to the video elements, one at a time. */
  private handoff: Promise<unknown> = Promise.resolve();
  /** Pending pause of each element once it has been faded out. */
  private readonly pauseTimers: [ReturnType<typeof setTimeout> | undefined, ReturnType<typeof setTimeout> | undefined] = [
    undefined,
    undefined,
  ];
  private readonly clipListeners = new Set<() => void>();
  /** Counts the hand-overs of clips to the elements: the watchdog watches each shown clip from scratch. */
  private shownClip = 0;
  /** The action whose clip is on screen: behind `current` while a switch is on its way, or after one failed. */
  private shownAction: string | null = null;
  private restartPending = false;
  private readonly watchdog: ClipWatchdog;

  constructor(
    private readonly container: HTMLElement,
    private readonly options: SpriteRuntimeOptions = {},
    private readonly media: SpriteMedia = defaultSpriteMedia,
    clock: SpriteClock = pageClock,
  ) {
    this.userScale = options.userScale ?? 1;
    this.watchdog = new ClipWatchdog(
      {
        sample: () => this.clipSample(),
        restart: () => this.restartClip(),
        checked: (now) => this.options.onPlaybackCheck?.(now),
      },
      clock,
      () => clock.now(),
    );
    const wrapper = document.createElement("div");
    Object.assign(wrapper.style, {
      position: "absolute",
      left: "0",
      top: "0",
      transformOrigin: "bottom center",
      pointerEvents: "none",
      willChange: "left, top, transform",
    });
    this.wrapper = wrapper;
    const makeVideo = (i: 0 | 1) => {
      const v = document.createElement("video");
      v.muted = true;
      // The clip starts again from its end rather than looping by itself (see
      // `restartAtEnd`).
      v.loop = false;
      v.autoplay = true;
      v.playsInline = true;
      v.setAttribute("playsinline", "");
      v.setAttribute("disablepictureinpicture", "");
      layerStyle(v);
      v.style.objectFit = "contain";
      v.addEventListener("loadedmetadata", () => {
        if (v.videoWidth > 0 && v.videoHeight > 0) {
          this.intrinsicW = v.videoWidth;
          this.intrinsicH = this.stackedClip[i] ? Math.round(v.videoHeight / 2) : v.videoHeight;
        }
        this.applyLayout();
        this.compositor?.syncSize(v);
      });
      v.addEventListener("ended", () => this.restartAtEnd(v));
      for (const type of CLIP_STOP_EVENTS) {
        v.addEventListener(type, () => {
          if (v === this.videos[this.activeIdx]) this.clipChanged();
        });
      }
      return v;
    };
    this.videos = [makeVideo(0), makeVideo(1)];
    const img = document.createElement("img");
    layerStyle(img);
    img.style.objectFit = "contain";
    img.alt = "";
    img.addEventListener("load", () => {
      if (img.naturalWidth > 0 && img.naturalHeight > 0) {
        this.intrinsicW = img.naturalWidth;
        this.intrinsicH = img.naturalHeight;
      }
      this.applyLayout();
    });
    this.posterImg = img;
    wrapper.append(img, this.videos[0], this.videos[1]);
    // Where every clip is a stacked-alpha one the compositor is needed from the start.
    if (this.media.stackedAlpha) this.ensureCompositor();
    container.append(wrapper);
    window.addEventListener("resize", this.onResize);
  }

  /**
   * The compositor, made (once) on first need: a WebGL context costs about
   * 200 MiB, so a sprite whose actions all have WebM clips never makes one.
   * Null without WebGL; stacked-alpha actions then show their posters.
   */
  private ensureCompositor(): StackedAlphaCompositor | null {
    if (this.compositorTried || this.disposed) return this.compositor;
    this.compositorTried = true;
    const canvas = document.createElement("canvas");
    layerStyle(canvas);
    this.compositor = this.media.createCompositor(canvas);
    if (this.compositor) {
      this.wrapper.append(canvas);
      this.compositor.start();
    }
    return this.compositor;
  }

  /** True when the stacked-alpha compositor compiled and runs. */
  get glReady(): boolean {
    return this.compositor !== null;
  }

  get worldX(): number {
    return this._worldX;
  }

  get worldY(): number {
    return this._worldY;
  }

  get screenBoundsPx(): ScreenBounds {
    return { halfW: window.innerWidth / 2, halfH: window.innerHeight / 2 };
  }

  get currentAction(): string | null {
    return this.current;
  }

  /** The video that shows (or, through the compositor, feeds) the current clip. */
  get activeVideo(): HTMLVideoElement {
    return this.videos[this.activeIdx];
  }

  /**
   * The element whose new frames reach the screen as they are: the active clip
   * while it plays. Null for a poster, a held or disposed sprite, and on the
   * stacked-alpha path, where the compositor draws the frames.
   */
  get clipVideo(): HTMLVideoElement | null {
    if (this.disposed || this.held || this.stackedClip[this.activeIdx]) return null;
    const v = this.videos[this.activeIdx];
    if (!v.getAttribute("src") || v.paused || v.ended || v.readyState < HAVE_FUTURE_DATA) return null;
    return v;
  }

  /** Calls `listener` whenever the clip on screen may have been switched or stopped; answers the unsubscribe. */
  onClipChange(listener: () => void): () => void {
    this.clipListeners.add(listener);
    return () => this.clipListeners.delete(listener);
  }

  private clipChanged(): void {
    for (const listener of [...this.clipListeners]) listener();
  }

  async load(manifest: SpriteManifest): Promise<void> {
    try {
      this.manifest = manifest;
      const key = preferredActionKey(manifest, this.media.stackedAlpha);
      if (!key) throw new Error("manifest has no actions");
      const seq = ++this.playSeq;
      await this.swapTo(key, () => seq === this.playSeq);
      this.current = key;
      this.options.onActionChange?.(key);
      this.applyLayout();
      this.options.onReady?.();
      void this.precacheRest(key);
    } catch (e) {
      this.options.onError?.(e);
      throw e;
    }
  }

  play(name: string, _fade = 0.25): void {
    const key = resolveActionKey(this.manifest, name);
    if (!key || key === this.current) return;
    this.current = key;
    this.options.onActionChange?.(key);
    const seq = ++this.playSeq;
    this.swapTo(key, () => seq === this.playSeq).catch(() => undefined);
  }

  hasAction(name: string): boolean {
    return !!this.manifest && Object.hasOwn(this.manifest.actions, name);
  }

  setFacing(direction: number): void {
    const f = facingOf(direction);
    if (f === this.facing) return;
    this.facing = f;
    this.applyLayout();
  }

  setPositionPx(x: number, y: number): void {
    this._worldX = x;
    this._worldY = y;
    this.applyLayout();
  }

  setUserScale(scale: number): void {
    this.userScale = scale;
    this.applyLayout();
  }

  getScreenRect(): ScreenRect | null {
    if (!this.manifest) return null;
    const { width, height } = this.displaySize();
    return spriteScreenRect(this.centerXcss, this.feetYcss, width, height);
  }

  /** True between `pausePlayback` and `resumePlayback`. */
  get playbackPaused(): boolean {
    return this.held;
  }

  pausePlayback(): void {
    this.held = true;
    this.watchdog.stop();
    for (const v of this.videos) v.pause();
    this.compositor?.stop();
    this.clipChanged();
  }

  resumePlayback(): void {
    this.held = false;
    const v = this.videos[this.activeIdx];
    if (!v.getAttribute("src")) return;
    // Held at (or a frame short of) its end, a clip would be started again by
    // a seek back, which on a busy machine often brings no frame (see
    // `ClipWatchdog`): it starts afresh on the other element instead.
    const sample = this.clipSample();
    if (sample && atEnd(sample)) this.restartClip();
    else void this.startVideo(v);
    if (this.compositor?.glSource) this.compositor.start();
    this.watchdog.watch();
  }

  /** True while the watchdog reads the shown clip's progress (a clip should play). */
  get clipWatched(): boolean {
    return this.watchdog.watching;
  }

  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    this.watchdog.stop();
    this.clipChanged();
    this.clipListeners.clear();
    this.compositor?.dispose();
    window.removeEventListener("resize", this.onResize);
    for (const v of this.videos) {
      try {
        v.pause();
        v.removeAttribute("src");
        v.removeAttribute("poster");
        v.load();
      } catch {
        // the element is going away
      }
    }
    try {
      this.posterImg.removeAttribute("src");
    } catch {
      // as above
    }
    for (const i of [0, 1] as const) this.setVideoUrl(i, null);
    if (this.wrapper.parentNode === this.container) this.container.removeChild(this.wrapper);
  }

  private displaySize() {
    return displaySize(this.intrinsicW, this.intrinsicH, manifestScale(this.manifest), this.userScale);
  }

  private applyLayout(): void {
    if (this.disposed) return;
    const { halfW, halfH } = this.screenBoundsPx;
    this.centerXcss = halfW + this._worldX;
    this.feetYcss = halfH - this._worldY;
    const { width, height } = this.displaySize();
    Object.assign(this.wrapper.style, {
      width: `${width}px`,
      height: `${height}px`,
      left: `${this.centerXcss}px`,
      top: `${this.feetYcss}px`,
      transform: `translate(-50%, -100%) scaleX(${this.facing})`,
    });
  }

  private cacheNs(): string {
    return spriteCacheNamespace(this.manifest);
  }

  /** The action's clip in the cache; none without a clip, or for a stacked-alpha one where WebGL is missing. */
  private async resolveAlpha(action: string): Promise<ResolvedClip | undefined> {
    const known = this.resolvedAlpha.get(action);
    if (known) return known;
    const choice = clipOf(this.manifest?.actions[action], this.media.stackedAlpha);
    if (!choice || (choice.stacked && this.compositorTried && !this.compositor)) return undefined;
    const local = choice.stacked
      ? await this.media.clip(choice.url, `${this.cacheNs()}_${action}_smp4`, "mp4")
      : await this.media.clip(choice.url, `${this.cacheNs()}_${action}`, "webm");
    const clip = { local, stacked: choice.stacked };
    this.resolvedAlpha.set(action, clip);
    return clip;
  }

  private async resolvePoster(action: string): Promise<string | undefined> {
    const known = this.resolvedPoster.get(action);
    if (known) return known;
    const url = this.manifest?.actions[action]?.poster;
    if (!url) return undefined;
    try {
      const local = await this.media.poster(url, `${this.cacheNs()}_${action}_poster`);
      this.resolvedPoster.set(action, local);
      return local;
    } catch {
      return undefined;
    }
  }

  /**
   * Loops the shown clip by hand. WebKitGTK plays a looping element with
   * segment seeks that do not flush, one at every start; when the element is
   * paused while such a seek is on its way, the seek waits for the paused
   * pipeline for good and keeps its lock, and the next call on the element
   * (play, pause, a new source) freezes the page. A clip that ends is started
   * again instead, with an ordinary seek, and only while it is shown and not held.
   */
  private restartAtEnd(v: HTMLVideoElement): void {
    if (this.disposed || this.held || v !== this.videos[this.activeIdx] || !v.getAttribute("src")) return;
    void this.startVideo(v);
  }

  private startVideo(v: HTMLVideoElement): Promise<void> {
    try {
      const p = v.play();
      return p && typeof p.then === "function" ? p.then(() => undefined, () => undefined) : Promise.resolve();
    } catch {
      return Promise.resolve();
    }
  }

  private async startWithin(v: HTMLVideoElement, ms: number): Promise<void> {
    let timer: ReturnType<typeof setTimeout> | undefined;
    await Promise.race([this.startVideo(v), new Promise<void>((r) => (timer = setTimeout(r, ms)))]);
    clearTimeout(timer);
  }

  /**
   * Runs `step` after every earlier one has finished. WebKitGTK's media pipeline
   * can deadlock the page when an element's source changes while its previous
   * clip is still starting, so a quick run of switches hands its clips over one
   * by one (their downloads still run side by side).
   */
  private exclusive<T>(step: () => Promise<T>): Promise<T> {
    const run = this.handoff.then(step);
    this.handoff = run.catch(() => undefined);
    return run;
  }

  /** The shown clip as the watchdog reads it; null when none should be playing. */
  private clipSample(): ClipSample | null {
    if (this.disposed || this.held) return null;
    const v = this.videos[this.activeIdx];
    if (!v.getAttribute("src")) return null;
    return { clip: this.shownClip, position: v.currentTime, duration: v.duration };
  }

  /**
   * Starts the shown clip afresh: handed to the other element from a new
   * source, as a switch to the same action would be, so it gets a new media
   * pipeline. It is the clip on screen that is restarted, whatever switch is
   * on its way (one whose download failed never comes); a clip handed over
   * meanwhile makes the restart moot.
   */
  private restartClip(): void {
    const action = this.shownAction;
    if (this.disposed || this.held || this.restartPending || !action) return;
    const shown = this.shownClip;
    this.restartPending = true;
    this.swapTo(action, () => this.shownClip === shown, true)
      .catch(() => undefined)
      .finally(() => (this.restartPending = false));
  }

  /** Shows `action`'s clip (or poster) while `wanted` holds, after every earlier hand-over. */
  private async swapTo(action: string, wanted: () => boolean, restart = false): Promise<void> {
    if (!this.manifest || !Object.hasOwn(this.manifest.actions, action)) return;
    let clip = await this.resolveAlpha(action);
    const poster = await this.resolvePoster(action);
    if (this.disposed || !wanted()) return;
    if (clip?.stacked && !this.ensureCompositor()) clip = undefined;
    const playable = clip ? await this.playableClip(action, clip.local) : undefined;
    const stacked = !!clip?.stacked;
    await this.exclusive(async () => {
      if (this.disposed || !wanted()) {
        if (playable) this.media.release(playable);
        return;
      }
      await this.handOver(action, poster, playable, stacked, wanted, restart);
    });
  }

  /** A clip that cannot be made playable (its cached bytes are bad) is fetched again next time. */
  private async playableClip(action: string, local: string): Promise<string> {
    try {
      return await this.media.playable(local);
    } catch (e) {
      this.resolvedAlpha.delete(action);
      throw e;
    }
  }

  /** Shows the clip (through the compositor when `stacked`), else the poster. */
  private async handOver(
    action: string,
    poster: string | undefined,
    playable: string | undefined,
    stacked: boolean,
    wanted: () => boolean,
    restart: boolean,
  ): Promise<void> {
    const old = this.videos[this.activeIdx];
    const nextIdx: 0 | 1 = this.activeIdx === 0 ? 1 : 0;
    const next = this.videos[nextIdx];
    const canvas = this.compositor?.canvas;
    if (playable) {
      // The element may still be due its pause from when it was faded out.
      clearTimeout(this.pauseTimers[nextIdx]);
      // Shown by the element itself until its first frame; a compositor's element is never shown.
      if (poster && !stacked) next.poster = poster;
      else next.removeAttribute("poster");
      this.stackedClip[nextIdx] = stacked;
      next.src = playable;
      this.setVideoUrl(nextIdx, playable);
      // A clip that neither starts nor fails must not hold up every later switch.
      await this.startWithin(next, START_WAIT_MS);
      if (this.disposed || !wanted()) return;
      // Paused meanwhile (a switch while paused, a hide during the download):
      // the new clip shows the frame it started on and decodes no further.
      if (this.held) next.pause();
      if (stacked && this.compositor && canvas) {
        this.compositor.setSource(next);
        this.compositor.syncSize(next);
        // Starting draws the current frame at once; held, it draws nothing after it.
        this.compositor.start();
        if (this.held) this.compositor.stop();
        this.posterImg.style.opacity = "0";
        canvas.style.opacity = "1";
        next.style.opacity = "0";
        old.style.opacity = "0";
      } else {
        // A WebM clip after a stacked-alpha one: the compositor lets go of its element.
        if (this.compositor?.glSource) {
          this.compositor.setSource(null);
          this.compositor.stop();
        }
        if (canvas) canvas.style.opacity = "0";
        this.posterImg.style.opacity = "0";
        next.style.opacity = "1";
        old.style.opacity = "0";
      }
      const oldIdx = this.activeIdx;
      this.activeIdx = nextIdx;
      this.shownClip++;
      this.shownAction = action;
      // A restart keeps the watchdog's count of restarts that did not help.
      if (this.held) this.watchdog.stop();
      else if (!restart || !this.watchdog.watching) this.watchdog.watch();
      this.clipChanged();
      this.pauseTimers[oldIdx] = setTimeout(() => {
        if (!this.disposed && this.videos[this.activeIdx] !== old) old.pause();
      }, PAUSE_OLD_AFTER_MS);
    } else {
      this.compositor?.setSource(null);
      this.compositor?.stop();
      if (canvas) canvas.style.opacity = "0";
      for (const i of [0, 1] as const) {
        const v = this.videos[i];
        v.style.opacity = "0";
        v.removeAttribute("src");
        v.load();
        this.setVideoUrl(i, null);
      }
      if (poster) {
        this.posterImg.src = poster;
        this.posterImg.style.opacity = "1";
      }
      this.shownAction = action;
      this.watchdog.stop();
      this.clipChanged();
    }
  }

  private setVideoUrl(i: 0 | 1, url: string | null): void {
    const prev = this.videoUrls[i];
    this.videoUrls[i] = url;
    if (prev && prev !== url) this.media.release(prev);
  }

  private async precacheRest(first: string): Promise<void> {
    for (const action of Object.keys(this.manifest?.actions ?? {})) {
      if (action === first) continue;
      if (this.disposed) return;
      await this.precacheOne(action);
    }
  }

  private async precacheOne(action: string, tries = PRECACHE_TRIES): Promise<void> {
    for (let n = 0; n < tries; n++) {
      if (this.disposed) return;
      try {
        await this.resolveAlpha(action);
        await this.resolvePoster(action);
        return;
      } catch {
        if (n === tries - 1) return;
        await sleep(500 * 2 ** n);
      }
    }
  }
}
