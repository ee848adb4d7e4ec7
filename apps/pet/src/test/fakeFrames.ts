// Animation frames under a hand-driven clock, for the frame-loop tests.

import type { FrameSource } from "../features/sprite/model/frameLoop";

export class FakeFrames implements FrameSource {
  t = 1000;
  pending = new Map<number, (t: number) => void>();
  next = 1;
  /** Frames asked for so far. */
  requests = 0;
  now = () => this.t;
  request = (cb: (t: number) => void) => {
    this.requests++;
    this.pending.set(this.next, cb);
    return this.next++;
  };
  cancel = (id: number) => void this.pending.delete(id);
  /** Lets `ms` pass in frames of `step` ms, each running what was asked for before it (none when nothing was). */
  run(ms: number, step = 16) {
    for (let left = ms; left > 0; left -= step) {
      this.t += Math.min(step, left);
      const cbs = [...this.pending.values()];
      this.pending.clear();
      for (const cb of cbs) cb(this.t);
    }
  }
  /** Time passes with no frame at all (the page's frames held back, or nothing asked for). */
  jump(ms: number) {
    this.t += ms;
  }
}
