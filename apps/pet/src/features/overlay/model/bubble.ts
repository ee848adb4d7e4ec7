// The speech bubble: one text at a time, hidden again after its time.

import { SingleTimer, type Timers } from "./timerChain";
import type { Point } from "./types";

export const BUBBLE_MS = 5000;

export interface BubbleState {
  text: string;
  x: number;
  y: number;
  visible: boolean;
}

export class Bubble {
  state: BubbleState = { text: "", x: 0, y: 0, visible: false };
  private readonly timer: SingleTimer;

  constructor(
    private readonly onChange: (s: BubbleState) => void,
    timers?: Timers,
  ) {
    this.timer = new SingleTimer(timers);
  }

  private set(next: Partial<BubbleState>): void {
    this.state = { ...this.state, ...next };
    this.onChange(this.state);
  }

  show(text: string, ms = BUBBLE_MS): void {
    this.set({ text, visible: true });
    this.timer.arm(ms, () => this.set({ visible: false }));
  }

  /**
   * Moves the bubble's bottom centre; tiny moves are ignored so a still sprite
   * redraws nothing. A hidden bubble only keeps the place for its next line: a
   * walking sprite moves with every clip frame, and the page need not be drawn
   * again for a bubble nobody sees.
   */
  anchor(p: Point): void {
    if (Math.abs(p.x - this.state.x) < 0.5 && Math.abs(p.y - this.state.y) < 0.5) return;
    if (this.state.visible) this.set({ x: p.x, y: p.y });
    else this.state = { ...this.state, x: p.x, y: p.y };
  }

  dispose(): void {
    this.timer.cancel();
  }
}
