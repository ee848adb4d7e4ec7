// Turns the foreground window's rectangle into a perch on its top edge.

import type { Perch, Viewport } from "./types";

export interface ForegroundWindowInfo {
  left: number;
  top: number;
  right: number;
  bottom: number;
  maximized: boolean;
}

export const PERCH_MIN_TOP = 240;
export const PERCH_MIN_WIDTH = 320;
const PERCH_INSET = 30;
const EDGE_MARGIN = 60;
// A perch narrower than this leaves the sprite no room to turn around.
const PERCH_MIN_RANGE = 40;
export const MAXIMIZED_STROLL_FROM_RIGHT = 180;

export type PerchDecision =
  | { kind: "perch"; perch: Perch }
  | { kind: "none" }
  | { kind: "maximized" }
  | { kind: "no-window" };

function finite(...xs: unknown[]): boolean {
  return xs.every((x) => typeof x === "number" && Number.isFinite(x));
}

/**
 * The perch for a foreground window given in physical pixels relative to the
 * overlay's client area. The range is clipped to the overlay's own walking
 * range (60 px from its sides) so a window hanging over the monitor's edge
 * never sends the sprite off screen.
 */
export function decidePerch(info: ForegroundWindowInfo | null, dpr: number | undefined, view: Viewport): PerchDecision {
  if (!info || !finite(info.left, info.top, info.right, info.bottom)) return { kind: "no-window" };
  if (info.maximized) return { kind: "maximized" };
  const r = dpr && Number.isFinite(dpr) && dpr > 0 ? dpr : 1;
  const left = info.left / r;
  const right = info.right / r;
  const top = info.top / r;
  if (!(top > PERCH_MIN_TOP && right - left > PERCH_MIN_WIDTH)) return { kind: "none" };
  const halfW = view.width / 2;
  const minX = Math.max(left + PERCH_INSET - halfW, -halfW + EDGE_MARGIN);
  const maxX = Math.min(right - PERCH_INSET - halfW, halfW - EDGE_MARGIN);
  if (maxX - minX < PERCH_MIN_RANGE) return { kind: "none" };
  return { kind: "perch", perch: { minX, maxX, groundY: view.height / 2 - top } };
}

export const PERCH_INTERVAL_MS = 1200;

/** One run of the perch feed: applies a decision to the controller. */
export class PerchFeed {
  private maximizedStrolled = false;

  constructor(
    private readonly controller: () => { setPerch(p: Perch | null): void; strollTo(x: number): void } | null,
    private readonly view: () => Viewport,
  ) {}

  apply(decision: PerchDecision): void {
    const c = this.controller();
    if (!c) return;
    switch (decision.kind) {
      case "perch":
        c.setPerch(decision.perch);
        this.maximizedStrolled = false;
        return;
      case "none":
        c.setPerch(null);
        return;
      case "maximized":
        c.setPerch(null);
        if (!this.maximizedStrolled) {
          this.maximizedStrolled = true;
          c.strollTo(this.view().width / 2 - MAXIMIZED_STROLL_FROM_RIGHT);
        }
        return;
      case "no-window":
        c.setPerch(null);
        this.maximizedStrolled = false;
    }
  }
}
