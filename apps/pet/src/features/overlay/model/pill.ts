// The sign-in pill's position rules.

import type { Point, Viewport } from "./types";

export const PILL_POS_KEY = "velkamo_pill_pos";
export const PILL_POLL_MS = 200;
export const PILL_DRAG_START_PX = 5;
const PILL_EDGE = 4;
const DEFAULT_PILL = { width: 120, height: 40 };

/** Keeps the pill 4 px inside the window. */
export function clampPillPosition(p: Point, view: Viewport, size?: { width: number; height: number } | null): Point {
  const { width, height } = size ?? DEFAULT_PILL;
  return {
    x: Math.min(Math.max(p.x, PILL_EDGE), view.width - width - PILL_EDGE),
    y: Math.min(Math.max(p.y, PILL_EDGE), view.height - height - PILL_EDGE),
  };
}

/** The saved position, when it parses and both coordinates are finite numbers. */
export function parsePillPosition(text: string | null): Point | null {
  if (text === null) return null;
  try {
    const v: unknown = JSON.parse(text);
    if (v && typeof v === "object") {
      const { x, y } = v as Record<string, unknown>;
      if (typeof x === "number" && typeof y === "number" && Number.isFinite(x) && Number.isFinite(y)) return { x, y };
    }
  } catch {
    // an unreadable position counts as none
  }
  return null;
}

export function dragStarted(dx: number, dy: number): boolean {
  return Math.hypot(dx, dy) >= PILL_DRAG_START_PX;
}
