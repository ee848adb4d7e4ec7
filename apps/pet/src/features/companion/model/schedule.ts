// Timer chains for the companion's checks. A chain arms its next call only
// when the current one has ended, so a slow check never overlaps itself.

export interface Timers {
  now(): number;
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export type Stop = () => void;

/** Runs `step` after `firstDelay`, then again `interval` after each run ends. Failures are swallowed. */
export function startChain(timers: Timers, firstDelay: number, interval: number | (() => number), step: () => unknown): Stop {
  let stopped = false;
  let handle: unknown = null;
  const next = () => (typeof interval === "function" ? interval() : interval);
  const run = async () => {
    handle = null;
    if (stopped) return;
    try {
      await step();
    } catch {
      // each check ignores its own failure; the chain goes on
    }
    if (!stopped) handle = timers.setTimeout(run, next());
  };
  handle = timers.setTimeout(run, firstDelay);
  return () => {
    stopped = true;
    if (handle !== null) timers.clearTimeout(handle);
    handle = null;
  };
}

/** A one-at-a-time queue: each task starts after the previous one settled. */
export function serialQueue() {
  let tail: Promise<unknown> = Promise.resolve();
  return function run<T>(task: () => Promise<T>): Promise<T> {
    const result = tail.then(task, task);
    tail = result.catch(() => undefined);
    return result;
  };
}
