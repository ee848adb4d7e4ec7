// Overlay modes: what the user chose (normal, quiet, paused), what the desktop
// imposes (busy, a full-screen application in front) and whether the window is
// hidden for a while.

export type OverlayMode = "normal" | "quiet" | "paused";

export const HIDE_MS = 900_000;

export interface ModeFlags {
  mode: OverlayMode;
  busy: boolean;
  hidden: boolean;
}

export function isQuiet(f: ModeFlags): boolean {
  return f.mode === "quiet" || f.busy;
}

export function isPaused(f: Pick<ModeFlags, "mode" | "hidden">): boolean {
  return f.mode === "paused" || f.hidden;
}

/**
 * The sprite holds still: its clips stop on the frame they show and its
 * behaviour loops stop. So it does while paused or hidden, and while a
 * full-screen application covers it, where a moving sprite is seen by no one
 * and would cost a core for nothing. Only the pointer loop and the slow polls
 * that notice the end of these states go on.
 */
export function isStill(f: Pick<ModeFlags, "mode" | "hidden"> & { fullscreen: boolean }): boolean {
  return isPaused(f) || f.fullscreen;
}

/** The overlay acts of its own accord only in this state. */
export function normalAndNotBusy(f: Pick<ModeFlags, "mode" | "busy">): boolean {
  return f.mode === "normal" && !f.busy;
}

export function tooltipKey(f: ModeFlags): "tray.paused" | "tray.quiet" | "tray.normal" {
  if (isPaused(f)) return "tray.paused";
  if (isQuiet(f)) return "tray.quiet";
  return "tray.normal";
}

export function togglePause(mode: OverlayMode): OverlayMode {
  return mode === "paused" ? "normal" : "paused";
}

export function toggleQuiet(mode: OverlayMode): OverlayMode {
  return mode === "quiet" ? "normal" : "quiet";
}

// The end of a 15-minute hide is kept outside the page, so a reload while
// hidden re-arms the remaining time instead of leaving the sprite hidden for
// good (the window stays hidden across a reload; only the page restarts).
export const HIDDEN_UNTIL_KEY = "velkamo_hidden_until";

/**
 * Milliseconds of hiding left for a stored deadline (wall-clock ms), or null
 * when there is none. A deadline further away than a full hide (clock moved
 * back, a forged value) counts as a full hide from now.
 */
export function remainingHide(stored: string | null, nowMs: number): number | null {
  if (stored === null) return null;
  const until = Number(stored);
  if (!Number.isFinite(until)) return null;
  const left = until - nowMs;
  if (left <= 0) return 0;
  return Math.min(left, HIDE_MS);
}
