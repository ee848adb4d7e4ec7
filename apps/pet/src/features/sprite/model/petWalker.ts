// The legacy pet's own small behaviour: idle a while, walk somewhere on the ground line, be dragged.
import { FrameLoop, type FrameSource } from "./frameLoop";
import { EDGE_MARGIN_PX, GROUND_OFFSET_PX, type SpriteRenderer } from "./manifest";

export type PetWalkerState = "idle" | "walk" | "dragged";

/** The longest step one frame may take, in seconds: slow frames slow the walk down instead of making it jump. */
export const MAX_FRAME_S = 0.1;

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
  private readonly loop: FrameLoop;

  constructor(
    private readonly renderer: SpriteRenderer,
    options: { interactive?: boolean } = {},
    private readonly frames: FrameSource,
    private readonly random: () => number = Math.random,
  ) {
    this.interactive = options.interactive ?? true;
    this.loop = new FrameLoop(frames, (t, dt) => this.tick(t, dt), MAX_FRAME_S);
    const { halfH } = renderer.screenBoundsPx;
    renderer.setPositionPx(0, -halfH + GROUND_OFFSET_PX);
    this.enterIdle(frames.now());
  }

  getState(): PetWalkerState {
    return this.state;
  }

  start(): void {
    this.loop.start();
  }

  dispose(): void {
    this.loop.dispose();
  }

  /**
   * A paused pet stands where it is: no frames, no walking, no drag. It goes
   * on from the same place; a dwell that ran out meanwhile ends on the first frame.
   */
  setPaused(paused: boolean): void {
    this.loop.setHeld(paused);
  }

  isPaused(): boolean {
    return this.loop.isHeld;
  }

  setInteractive(allowed: boolean): void {
    this.interactive = allowed;
    if (!allowed && this.state === "dragged") this.enterIdle(this.frames.now());
  }

  beginDrag(cx: number, cy: number): void {
    if (!this.interactive || this.loop.isHeld) return;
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
