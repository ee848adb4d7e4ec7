// Size and place of a video sprite on the overlay, in CSS px.
import type { ScreenBounds, ScreenRect } from "./manifest";

export const DEFAULT_INTRINSIC_SIZE = { w: 240, h: 240 } as const;
export const DISPLAY_LONG_SIDE_PX = 260;

/** The box of the picture: its longer side is 260 px times the scale factor, its aspect its own. */
export function displaySize(
  intrinsicW: number,
  intrinsicH: number,
  manifestScale: number,
  userScale: number,
): { width: number; height: number } {
  const factor = manifestScale * userScale;
  const k = DISPLAY_LONG_SIDE_PX / Math.max(intrinsicW, intrinsicH, 1);
  return { width: intrinsicW * k * factor, height: intrinsicH * k * factor };
}

/** Where the world point (x, y) lies in the window (CSS px from its top-left corner). */
export function worldToClient(bounds: ScreenBounds, x: number, y: number): { x: number; y: number } {
  return { x: bounds.halfW + x, y: bounds.halfH - y };
}

/** The world point under the client point (cx, cy). */
export function clientToWorld(bounds: ScreenBounds, cx: number, cy: number): { x: number; y: number } {
  return { x: cx - bounds.halfW, y: bounds.halfH - cy };
}

/** The box whose bottom centre stands on the feet. */
export function spriteScreenRect(centerXcss: number, feetYcss: number, width: number, height: number): ScreenRect {
  const x = centerXcss - width / 2;
  const y = feetYcss - height;
  return { x, y, width, height, centerX: centerXcss, topY: y };
}

/** 1 for right (direction >= 0), -1 for left. */
export function facingOf(direction: number): 1 | -1 {
  return direction >= 0 ? 1 : -1;
}
