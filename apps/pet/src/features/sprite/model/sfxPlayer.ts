// Plays the sound of the action a video sprite has switched to, one sound at a time.
import { freshWatch, judge, type WatchState } from "./clipWatchdog";
import { fetchableEntries } from "./mediaUrl";
import { clamp01, sfxEntry } from "./sfx";

/** The part of an audio element the player uses. */
export interface AudioLike {
  loop: boolean;
  src: string;
  volume: number;
  currentTime: number;
  /** Seconds; NaN while unknown. */
  readonly duration: number;
  readonly paused: boolean;
  play(): Promise<void> | void;
  pause(): void;
  removeAttribute(name: string): void;
  load(): void;
  onended: ((ev: Event) => unknown) | null;
}

/** Starts the element; a refused start (no sound device, no permission) stays silent. */
function start(el: AudioLike): void {
  const started = el.play();
  if (started && typeof started.catch === "function") started.catch(() => undefined);
}

export class SfxPlayer {
  private el: AudioLike | null = null;
  private currentKey: string | null = null;
  /** The sound playing (or due) starts again when it ends. */
  private looping = false;
  private volume = 0.6;
  private baseGain = 1;
  private subjectKind: string | undefined = "human";
  private override: Record<string, string> | undefined;
  /** The sprite holds still: no sound plays. */
  private held = false;
  /** The looping sound due when the sprite moves again (its action began while held). */
  private pendingLoop: string | null = null;
  /** The URL of the looping sound that plays, for a fresh start. */
  private loopUrl: string | null = null;
  /** Counts the sounds started, so the loop check measures each from scratch. */
  private started = 0;
  private loopWatch: WatchState | null = null;

  constructor(private readonly createAudio: () => AudioLike) {}

  configure(manifest: { subjectKind?: string; sfx?: Record<string, string> }): void {
    this.subjectKind = manifest.subjectKind;
    // Sounds play from the service's addresses: only those that may be fetched.
    this.override = fetchableEntries(manifest.sfx);
  }

  setVolume(v: number): void {
    this.volume = clamp01(v);
    if (this.volume <= 0) {
      this.stop();
      return;
    }
    if (this.el) {
      try {
        this.el.volume = clamp01(this.volume * this.baseGain);
      } catch {
        // a volume the element refuses leaves the old one
      }
    }
  }

  onAction(key: string): void {
    if (this.volume <= 0) {
      this.stop();
      return;
    }
    const url = this.override && Object.hasOwn(this.override, key) ? this.override[key] : undefined;
    const entry = sfxEntry(this.subjectKind, key);
    if (!url || !entry) {
      this.stop();
      return;
    }
    if (entry.loop && key === this.currentKey && this.looping && this.el && !this.el.paused) return;
    this.currentKey = key;
    this.baseGain = entry.gain;
    if (this.held) {
      // A one-shot of an action begun while still is not heard at all; a loop waits.
      this.pendingLoop = entry.loop ? url : null;
      this.silence();
      return;
    }
    this.play(url, entry.loop);
  }

  /**
   * A still sprite (paused, hidden, behind a full-screen application) makes no
   * sound: the sound stops, and a looping one takes up again when it moves.
   */
  setHeld(held: boolean): void {
    if (held === this.held) return;
    this.held = held;
    const el = this.el;
    if (held) {
      this.pendingLoop = null;
      if (el && !el.paused && this.looping && this.currentKey) this.pendingLoop = el.src;
      this.silence();
      return;
    }
    const loop = this.pendingLoop;
    this.pendingLoop = null;
    if (loop && this.currentKey && this.volume > 0) this.play(loop, true);
  }

  play(url: string, loop: boolean): void {
    try {
      if (!this.el) this.el = this.createAudio();
      const el = this.el;
      el.pause();
      // Never the element's own loop: WebKitGTK loops with segment seeks that
      // do not flush, and pausing the element while one is on its way freezes
      // the page at the next call on it. The player starts the sound again.
      el.loop = false;
      this.looping = loop;
      this.loopUrl = loop ? url : null;
      this.started++;
      this.loopWatch = loop ? freshWatch(0) : null;
      el.src = url;
      el.volume = clamp01(this.volume * this.baseGain);
      el.currentTime = 0;
      // A finished one-shot gives its sound device back, as a silenced sound does.
      el.onended = loop ? () => this.restartAtEnd(el) : () => this.release();
      start(el);
    } catch {
      // no sound device, a refused start or a bad URL: stay silent until the next action
    }
  }

  /**
   * Called on the clip watchdog's beat (about once a second while a clip
   * plays), so no timer of its own runs. On a busy machine WebKitGTK can
   * leave a sound standing at its end, not paused, with no `ended` ever
   * coming: a looping sound that stops advancing is started afresh on a new
   * element (a new pipeline), as a stalled clip is, so it goes on until the
   * next action. Restarts that bring no progress are bounded likewise.
   */
  checkLoop(now: number): void {
    const el = this.el;
    if (!el || !this.looping || !this.loopUrl || !this.loopWatch || this.held || !this.currentKey || this.volume <= 0) return;
    // A paused element was stopped on purpose or refused to start: nothing to revive.
    if (el.paused) return;
    const sample = { clip: this.started, position: el.currentTime, duration: el.duration };
    const { state, verdict } = judge(this.loopWatch, sample, now);
    this.loopWatch = state;
    if (verdict === "give-up") this.loopWatch = null;
    else if (verdict === "restart") this.restartLoop(state);
  }

  private restartLoop(watch: WatchState): void {
    const stuck = this.el;
    const url = this.loopUrl;
    if (!stuck || !url) return;
    // The stuck element is let go, never called again but for the calls
    // that release it; its pipeline may still hold a lock.
    stuck.onended = null;
    this.el = this.createAudio();
    this.play(url, true);
    // The restart keeps the count of restarts that did not help.
    if (this.loopWatch) this.loopWatch = watch;
    try {
      stuck.removeAttribute("src");
      stuck.load();
    } catch {
      // it goes with the garbage
    }
  }

  private restartAtEnd(el: AudioLike): void {
    if (el !== this.el || !this.looping || this.held || !this.currentKey || this.volume <= 0) return;
    try {
      start(el);
    } catch {
      // as in `play`
    }
  }

  stop(): void {
    this.currentKey = null;
    this.looping = false;
    this.loopWatch = null;
    this.pendingLoop = null;
    this.silence();
  }

  /**
   * A paused audio element keeps its media pipeline and the sound device
   * open, and some audio outputs keep mixing silence for it at a real cost in
   * CPU: a sound that stops gives both back.
   */
  private silence(): void {
    try {
      this.el?.pause();
    } catch {
      // nothing plays
    }
    this.release();
  }

  private release(): void {
    const el = this.el;
    if (!el || !el.src) return;
    try {
      el.onended = null;
      el.removeAttribute("src");
      el.load();
    } catch {
      // the element is left as it was; the next sound replaces its source
    }
  }

  dispose(): void {
    this.stop();
    this.el = null;
  }
}
