// Everything the behaviour reads from the outside world comes in through these
// small interfaces, so the controller runs the same under the page's animation
// frames and under a test's fake clock.
import type { ClipFrameSource } from "../../sprite";

/** Time as the controller sees it. */
export interface BehaviorClock {
  /** Monotonic milliseconds; the same clock as the frame timestamps. */
  now(): number;
  /** Local wall-clock hour, 0-23. */
  localHour(): number;
  /** Local wall-clock minute of the hour, 0-59. */
  localMinute(): number;
}

/** Uniform random number in [0, 1). */
export type RandomSource = () => number;

/** Animation frames: `request` calls back once with the frame's timestamp (on the clock's time line). */
export interface FrameScheduler {
  request(callback: (timestamp: number) => void): number;
  cancel(handle: number): void;
}

/** One-shot timers for polls. */
export interface TimerScheduler {
  setTimeout(callback: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

/** The system signals the behaviour reads. */
export interface SystemSignalSource {
  /** Memory in use, percent; anything but a finite number counts as no answer. */
  memoryUsage(): Promise<unknown>;
}

export interface BehaviorEnv {
  clock: BehaviorClock;
  random: RandomSource;
  frames: FrameScheduler;
  timers: TimerScheduler;
  signals: SystemSignalSource;
  /** The new frames of the sprite's playing clip; absent for a renderer without clips. */
  clip?: ClipFrameSource | null;
}

/** Night is from 22:00 to 05:59 local time. */
export function isNightHour(hour: number): boolean {
  return hour >= 22 || hour < 6;
}
