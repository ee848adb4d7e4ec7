// A hand-driven clock for the schedule tests.

import type { Timers } from "../features/companion/model/schedule";

export class FakeTimers implements Timers {
  private t: number;
  private seq = 0;
  private queue = new Map<number, { at: number; fn: () => void }>();
  constructor(start = 0) {
    this.t = start;
  }
  now() {
    return this.t;
  }
  setTimeout(fn: () => void, ms: number) {
    const id = ++this.seq;
    this.queue.set(id, { at: this.t + ms, fn });
    return id;
  }
  clearTimeout(handle: unknown) {
    this.queue.delete(handle as number);
  }
  get pending() {
    return this.queue.size;
  }
  /** Moves the clock forward, running every timer that falls due, and lets async steps settle. */
  async advance(ms: number) {
    const end = this.t + ms;
    await settle();
    for (;;) {
      let nextId = -1;
      let nextAt = Infinity;
      for (const [id, e] of this.queue) if (e.at <= end && e.at < nextAt) [nextId, nextAt] = [id, e.at];
      if (nextId < 0) break;
      const e = this.queue.get(nextId)!;
      this.queue.delete(nextId);
      this.t = Math.max(this.t, e.at);
      e.fn();
      await settle();
    }
    this.t = end;
  }
}

async function settle() {
  for (let i = 0; i < 10; i++) await Promise.resolve();
}
