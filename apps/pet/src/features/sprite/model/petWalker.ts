// The legacy pet's own small behaviour: idle a while, walk somewhere on the ground line, be dragged.
import { EDGE_MARGIN_PX, GROUND_OFFSET_PX, type SpriteRenderer } from "./manifest";

export type PetWalkerState = "idle" | "walk" | "dragged";

/** Frame scheduling and time, passed in so the walker runs under a fake clock in tests. */
export interface FrameSource {
  now(): number;
  request(cb: (time: number) => void): number;
  cancel(id: number): void;
}

export const WALK_SPEED_PX_S = 90;

export function clamp(v: number, lo: number, hi: number): number {
  return Math.max(lo, Math.min(hi, v));
}

/** "walk" when the renderer has it, else "run", else "idle". */
export function walkClipOf(renderer: Pick<SpriteRenderer, "hasAction">): string {
  if (renderer.hasAction("walk")) return "walk";
  if (renderer.hasAction("run")) return "run";
  return "idle";
}

export class PetWalker {
  private state: PetWalkerState = "idle";
  private targetX = 0;
  private dwellUntil = 0;
  private interactive: boolean;
  private raf = 0;
  private last = 0;
  private disposed = false;
  private started = false;

  constructor(
    private readonly renderer: SpriteRenderer,
    options: { interactive?: boolean } = {},
    private readonly frames: FrameSource,
    private readonly random: () => number = Math.random,
  ) {
    this.interactive = options.interactive ?? true;
    const { halfH } = renderer.screenBoundsPx;
    renderer.setPositionPx(0, -halfH + GROUND_OFFSET_PX);
    this.enterIdle(frames.now());
  }

  getState(): PetWalkerState {
    return this.state;
  }

  start(): void {
    if (this.disposed || this.started) return;
    this.started = true;
    this.last = this.frames.now();
    const loop = (t: number) => {
      if (this.disposed) return;
      this.raf = this.frames.request(loop);
      const dt = Math.min((t - this.last) / 1000, 0.1);
      this.last = t;
      this.tick(t, Math.max(0, dt));
    };
    this.raf = this.frames.request(loop);
  }

  dispose(): void {
    this.disposed = true;
    if (this.raf) this.frames.cancel(this.raf);
    this.raf = 0;
  }

  setInteractive(allowed: boolean): void {
    this.interactive = allowed;
    if (!allowed && this.state === "dragged") this.enterIdle(this.frames.now());
  }

  beginDrag(cx: number, cy: number): void {
    if (!this.interactive) return;
    this.state = "dragged";
    this.renderer.play("idle");
    this.applyDrag(cx, cy);
  }

  drag(cx: number, cy: number): void {
    if (this.state === "dragged") this.applyDrag(cx, cy);
  }

  endDrag(): void {
    if (this.state === "dragged") this.enterIdle(this.frames.now());
  }

  /** One frame: `now` in ms, `dt` in seconds. */
  tick(now: number, dt: number): void {
    if (this.state === "idle") {
      if (now >= this.dwellUntil) this.enterWalk();
    } else if (this.state === "walk") {
      const x = this.renderer.worldX;
      const dir = Math.sign(this.targetX - x) || 1;
      const step = WALK_SPEED_PX_S * dt * dir;
      const nx = Math.abs(this.targetX - x) <= Math.abs(step) ? this.targetX : x + step;
      this.renderer.setPositionPx(nx, this.renderer.worldY);
      this.renderer.setFacing(dir);
      if (nx === this.targetX) this.enterIdle(now);
    }
  }

  private bounds() {
    const { halfW } = this.renderer.screenBoundsPx;
    return { min: -halfW + EDGE_MARGIN_PX, max: halfW - EDGE_MARGIN_PX };
  }

  private enterIdle(now: number): void {
    this.state = "idle";
    this.renderer.play("idle");
    this.dwellUntil = now + 2000 + this.random() * 4000;
  }

  private enterWalk(): void {
    const { min, max } = this.bounds();
    this.targetX = min + this.random() * (max - min);
    this.state = "walk";
    this.renderer.play(walkClipOf(this.renderer));
    this.renderer.setFacing(this.targetX >= this.renderer.worldX ? 1 : -1);
  }

  private applyDrag(cx: number, cy: number): void {
    const { halfW, halfH } = this.renderer.screenBoundsPx;
    const { min, max } = this.bounds();
    const x = clamp(cx - halfW, min, max);
    const y = clamp(halfH - cy, -halfH + EDGE_MARGIN_PX, halfH - EDGE_MARGIN_PX);
    this.renderer.setPositionPx(x, y);
  }
}
