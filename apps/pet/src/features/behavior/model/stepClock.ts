// What the controller steps on. While the sprite's clip plays, its new frames:
// a move is then drawn with the clip's frame it belongs to, so the page presents
// no frame of its own for it, at most at the clip's rate. Animation frames when
// no clip plays, and while the sprite is carried: the pointer's own events move
// it then, and its release must be taken up at once.
import type { ClipFrameSource } from "../../sprite";
import type { FrameScheduler } from "./env";
import type { BehaviorState } from "./SpriteBehavior";

export type StepSource = "clip" | "animation";

export function stepSourceFor(state: BehaviorState, clipPlaying: boolean): StepSource {
  return state !== "dragged" && clipPlaying ? "clip" : "animation";
}

/** Calls `step` once per frame of the source chosen afresh before each frame, until stopped. */
export class StepClock {
  private handle = 0;
  private waitingOn: StepSource | null = null;
  private running = false;

  constructor(
    private readonly frames: FrameScheduler,
    private readonly clip: ClipFrameSource | null,
    private readonly state: () => BehaviorState,
    private readonly step: (timestamp: number) => void,
  ) {}

  /** The source the next step waits on; null while stopped. */
  get source(): StepSource | null {
    return this.waitingOn;
  }

  start(): void {
    if (this.running) return;
    this.running = true;
    this.schedule();
  }

  stop(): void {
    this.running = false;
    this.cancelWait();
  }

  /** Moves a waiting step to the source the state asks for now (a drag begins or ends between frames). */
  resync(): void {
    if (!this.running || this.waitingOn === null || this.choose() === this.waitingOn) return;
    this.cancelWait();
    this.schedule();
  }

  private choose(): StepSource {
    return stepSourceFor(this.state(), this.clip?.playing() ?? false);
  }

  private schedule(): void {
    if (this.choose() === "clip" && this.clip) {
      this.waitingOn = "clip";
      this.handle = this.clip.request(this.onFrame, this.onClipStop);
    } else {
      this.waitingOn = "animation";
      this.handle = this.frames.request(this.onFrame);
    }
  }

  private cancelWait(): void {
    if (this.waitingOn === "clip") this.clip?.cancel(this.handle);
    else if (this.waitingOn === "animation") this.frames.cancel(this.handle);
    this.waitingOn = null;
    this.handle = 0;
  }

  private readonly onFrame = (timestamp: number) => {
    this.waitingOn = null;
    this.handle = 0;
    if (!this.running) return;
    try {
      this.step(timestamp);
    } finally {
      // The state after the step chooses the next source; a step that stopped the clock ends it.
      if (this.running && this.waitingOn === null) this.schedule();
    }
  };

  /** A clip that stopped or stalled no longer counts as playing: the step goes to the next animation frame. */
  private readonly onClipStop = () => {
    this.waitingOn = null;
    this.handle = 0;
    if (this.running) this.schedule();
  };
}
