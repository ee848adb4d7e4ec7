// An animation-frame loop that can hold still: while held it asks for no frame
// at all, so a sprite nobody needs to see moving costs nothing, and when it
// goes on it takes up from where it stood instead of catching up on the time
// it was held.

/** Frame scheduling and time, passed in so the loops run under a fake clock in tests. */
export interface FrameSource {
  now(): number;
  request(cb: (time: number) => void): number;
  cancel(id: number): void;
}

/** The longest step the first frame after a start or a hold may take, in seconds. */
export const RESUME_MAX_DT_S = 0.1;

export class FrameLoop {
  private raf = 0;
  private last = 0;
  private fresh = true;
  private running = false;
  private held = false;
  private disposed = false;
  private redrawPending = false;

  /**
   * `onFrame` gets the frame time (ms) and the step since the previous frame
   * in seconds, never negative and never above `maxDt`.
   */
  constructor(
    private readonly frames: FrameSource,
    private readonly onFrame: (now: number, dt: number) => void,
    private readonly maxDt = Number.POSITIVE_INFINITY,
  ) {}

  get isHeld(): boolean {
    return this.held;
  }

  start(): void {
    if (this.disposed || this.running) return;
    this.running = true;
    this.schedule();
  }

  /** Holding stops the frames; letting go starts them again from now. */
  setHeld(held: boolean): void {
    if (this.held === held) return;
    this.held = held;
    if (held) this.cancel();
    else this.schedule();
  }

  /**
   * While held (or before the start), one frame with a step of 0, so a change
   * made meanwhile (a new size, a move, another pose) reaches the screen.
   * While the loop runs its next frame shows it anyway.
   */
  redraw(): void {
    if (this.disposed || this.raf !== 0) return;
    this.redrawPending = true;
    this.raf = this.frames.request(this.tick);
  }

  dispose(): void {
    this.disposed = true;
    this.cancel();
  }

  private schedule(): void {
    if (!this.running || this.held || this.disposed) return;
    this.last = this.frames.now();
    this.fresh = true;
    // A redraw already asked for becomes the loop's first frame.
    if (this.raf === 0) this.raf = this.frames.request(this.tick);
  }

  private cancel(): void {
    if (this.raf !== 0) this.frames.cancel(this.raf);
    this.raf = 0;
    this.redrawPending = false;
  }

  private readonly tick = (t: number): void => {
    this.raf = 0;
    if (this.disposed) return;
    if (!this.running || this.held) {
      if (this.redrawPending) {
        this.redrawPending = false;
        this.onFrame(t, 0);
      }
      return;
    }
    this.redrawPending = false;
    this.raf = this.frames.request(this.tick);
    const limit = this.fresh ? Math.min(this.maxDt, RESUME_MAX_DT_S) : this.maxDt;
    const dt = Math.max(0, Math.min((t - this.last) / 1000, limit));
    this.fresh = false;
    this.last = t;
    this.onFrame(t, dt);
  };
}
