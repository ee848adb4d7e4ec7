// Where the bubble and the panels are anchored around the sprite (the context
// menu is placed from its request and its drawn size: placement.ts).

import type { Point, ScreenRect, Viewport } from "./types";

const CHAT_GAP = 18;
const CHAT_WIDTH = 272;
const CHAT_EDGE = 8;

export function bubbleAnchor(r: ScreenRect): Point {
  return { x: r.centerX, y: r.topY - 6 };
}

export function statsAnchor(r: ScreenRect): Point {
  return { x: r.centerX, y: r.topY - 14 };
}

export type ChatSide = "left" | "right";

export function chatAnchor(r: ScreenRect, view: Viewport): Point & { side: ChatSide } {
  const right = r.x + r.width + CHAT_GAP + CHAT_WIDTH < view.width - CHAT_EDGE;
  return right
    ? { side: "right", x: r.x + r.width + CHAT_GAP, y: r.y + r.height / 2 }
    : { side: "left", x: r.x - CHAT_GAP, y: r.y + r.height / 2 };
}

/** Anchors move only by half a pixel or more, so a still sprite redraws nothing. */
export function anchorMoved(prev: Point, next: Point): boolean {
  return Math.abs(prev.x - next.x) >= 0.5 || Math.abs(prev.y - next.y) >= 0.5;
}
