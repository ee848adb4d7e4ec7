// Polls run as timer chains: the next run is armed only once the current one
// has finished, so a slow command can never make runs overlap or pile up.

export interface Timers {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export const browserTimers: Timers = {
  setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
  clearTimeout: (h) => globalThis.clearTimeout(h as ReturnType<typeof setTimeout>),
};

export interface TimerChain {
  stop(): void;
  readonly running: boolean;
}

/** Runs `run` at once, then `intervalMs` after each run finishes; a failed run is skipped. */
export function startTimerChain(run: () => unknown, intervalMs: number, timers: Timers = browserTimers): TimerChain {
  let stopped = false;
  let handle: unknown;
  const step = async () => {
    handle = undefined;
    if (stopped) return;
    try {
      await run();
    } catch {
      // a failed run is skipped; the chain goes on
    }
    if (!stopped) handle = timers.setTimeout(step, intervalMs);
  };
  void step();
  return {
    stop() {
      stopped = true;
      if (handle !== undefined) timers.clearTimeout(handle);
      handle = undefined;
    },
    get running() {
      return !stopped;
    },
  };
}

/** One pending timer at most; arming again replaces it. */
export class SingleTimer {
  private handle: unknown;
  constructor(private readonly timers: Timers = browserTimers) {}
  arm(ms: number, fn: () => void): void {
    this.cancel();
    this.handle = this.timers.setTimeout(() => {
      this.handle = undefined;
      fn();
    }, ms);
  }
  cancel(): void {
    if (this.handle !== undefined) this.timers.clearTimeout(this.handle);
    this.handle = undefined;
  }
  get pending(): boolean {
    return this.handle !== undefined;
  }
}
