// Where a box that belongs to a point goes so that all of it stays on the
// monitor: the context menu at its request, the bubble and the stats panel over
// the sprite's head. Sizes are measured from the drawn elements, never assumed.

import type { Point } from "./types";

export interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface Size {
  width: number;
  height: number;
}

/** Room kept between a placed box and the edge of the area. */
export const EDGE_GAP = 8;

function inset(area: Box, gap: number): Box {
  return { x: area.x + gap, y: area.y + gap, width: Math.max(0, area.width - 2 * gap), height: Math.max(0, area.height - 2 * gap) };
}

/** One axis of a menu: after the point when it fits, else before it, else pushed against the far edge. */
function menuAxis(at: number, length: number, start: number, room: number): number {
  const end = start + room;
  if (at + length <= end) return Math.max(start, at);
  if (at - length >= start) return at - length;
  return Math.max(start, end - length);
}

export interface MenuPlacement extends Point {
  /** Set when the menu is taller than the area: it gets this height and scrolls. */
  maxHeight: number | null;
}

/**
 * A context menu opens with its top-left corner at the request, as desktop
 * menus do; where it would run past the area's right or bottom edge it opens
 * to the left of or above the request instead, and where neither side has the
 * room it is pushed against the edge (beside the cursor, never under it).
 */
export function placeMenu(request: Point, size: Size, area: Box): MenuPlacement {
  const tall = size.height > area.height;
  return {
    x: menuAxis(request.x, size.width, area.x, area.width),
    y: tall ? area.y : menuAxis(request.y, size.height, area.y, area.height),
    maxHeight: tall ? area.height : null,
  };
}

export interface AbovePlacement extends Point {
  /** The tail's distance from the box's left edge: under the anchor whatever the shift. */
  tailX: number;
}

/** Keeps a tail this far from the box's rounded corners. */
const TAIL_CORNER = 18;

/**
 * A box centred over an anchor (its bottom centre there), shifted sideways and
 * down only as far as it must to stay inside the area; the tail keeps
 * pointing at the anchor, short of the rounded corners.
 */
export function placeAbove(anchor: Point, size: Size, area: Box, gap = EDGE_GAP): AbovePlacement {
  const room = inset(area, gap);
  const x = Math.min(Math.max(anchor.x - size.width / 2, room.x), Math.max(room.x, room.x + room.width - size.width));
  const y = Math.min(Math.max(anchor.y - size.height, room.y), Math.max(room.y, room.y + room.height - size.height));
  const tailX = Math.min(Math.max(anchor.x - x, TAIL_CORNER), Math.max(TAIL_CORNER, size.width - TAIL_CORNER));
  return { x, y, tailX };
}

/**
 * Room between the bubble's bottom edge and an open stats panel under it: the
 * bubble's tail (its tip 7 px below that edge) stops short of the panel.
 */
export const BUBBLE_OVER_PANEL_GAP = 10;

export interface StackPlacement {
  panel: AbovePlacement;
  bubble: AbovePlacement;
}

/**
 * The stats panel over the sprite (its bottom centre at `anchor`) with the
 * speech bubble standing on it, both tails pointing at the sprite, both inside
 * the area. Where the area's top leaves the bubble no room above the panel
 * (a sprite high on the screen), the panel moves down under the bubble rather
 * than covering it; only an area too short for both lets them meet.
 */
export function placeStack(anchor: Point, panel: Size, bubble: Size, area: Box, gap = EDGE_GAP): StackPlacement {
  const p = placeAbove(anchor, panel, area, gap);
  const b = placeAbove({ x: anchor.x, y: p.y - BUBBLE_OVER_PANEL_GAP }, bubble, area, gap);
  const room = inset(area, gap);
  const under = b.y + bubble.height + BUBBLE_OVER_PANEL_GAP;
  if (under > p.y) p.y = Math.max(p.y, Math.min(under, room.y + room.height - panel.height));
  return { panel: p, bubble: b };
}

/** The part of the work area that lies in the window (both in client CSS pixels); the window when none is known. */
export function usableArea(view: Size, workArea: Box | null): Box {
  const whole = { x: 0, y: 0, width: view.width, height: view.height };
  if (!workArea) return whole;
  const x = Math.max(0, workArea.x);
  const y = Math.max(0, workArea.y);
  const right = Math.min(view.width, workArea.x + workArea.width);
  const bottom = Math.min(view.height, workArea.y + workArea.height);
  // A work area that misses the window (another monitor's) says nothing about this one.
  if (right - x < 1 || bottom - y < 1) return whole;
  return { x, y, width: right - x, height: bottom - y };
}

export interface MonitorArea {
  workArea: { position: Point; size: Size };
}

/** The monitor's work area (physical pixels, desktop coordinates) in the window's client CSS pixels. */
export function workAreaInClient(monitor: MonitorArea, windowOrigin: Point, scale: number): Box {
  const s = Number.isFinite(scale) && scale > 0 ? scale : 1;
  const { position, size } = monitor.workArea;
  return {
    x: (position.x - windowOrigin.x) / s,
    y: (position.y - windowOrigin.y) / s,
    width: size.width / s,
    height: size.height / s,
  };
}
