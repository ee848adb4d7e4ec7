// What a canvas tells whoever watches the page for change (the overlay's paint
// region): a canvas says nothing when it draws, nor where, so the GLB pet's
// full-window canvas marks whether it may draw by itself and where its picture lies.

/** On a canvas that draws nothing by itself for now (its frame loop is held). */
export const STILL_CANVAS_ATTRIBUTE = "data-still";

/**
 * On a canvas that draws only inside a part of itself: "x y width height" in
 * CSS px of the window; everything outside stays transparent.
 */
export const DRAWN_BOX_ATTRIBUTE = "data-drawn";

export interface DrawnBox {
  x: number;
  y: number;
  width: number;
  height: number;
}

/**
 * Room around the model's box for what its clips move outside it (a raised
 * arm, a hop), in parts of its size: the box is taken once, in one pose.
 */
export const DRAWN_MARGIN_SHARE = 1;
export const DRAWN_MARGIN_MIN_PX = 32;
/** Boxes are snapped outward to this grid, so a slow walk changes the attribute only every few pixels. */
export const DRAWN_GRID_PX = 32;

/**
 * Where a pet whose model spans `rect` may draw in a window of `view`'s size:
 * the box widened on every side by its larger side (at least 32 px),
 * snapped outward to a 32 px grid and cut to the window. Null when the pet is
 * wholly outside the window (nothing drawn).
 */
export function drawnBox(rect: DrawnBox, view: { width: number; height: number }): DrawnBox | null {
  if (![rect.x, rect.y, rect.width, rect.height].every(Number.isFinite)) return null;
  const margin = Math.max(DRAWN_MARGIN_MIN_PX, DRAWN_MARGIN_SHARE * Math.max(rect.width, rect.height));
  const g = DRAWN_GRID_PX;
  const x0 = Math.max(0, Math.floor((rect.x - margin) / g) * g);
  const y0 = Math.max(0, Math.floor((rect.y - margin) / g) * g);
  const x1 = Math.min(view.width, Math.ceil((rect.x + rect.width + margin) / g) * g);
  const y1 = Math.min(view.height, Math.ceil((rect.y + rect.height + margin) / g) * g);
  if (x1 <= x0 || y1 <= y0) return null;
  return { x: x0, y: y0, width: x1 - x0, height: y1 - y0 };
}

/** The attribute's text; an empty one says that nothing is drawn. */
export function formatDrawnBox(box: DrawnBox | null): string {
  return box ? `${box.x} ${box.y} ${box.width} ${box.height}` : "";
}

/**
 * The box an attribute names; null for an empty one (nothing drawn);
 * undefined for anything unreadable, where the whole canvas counts.
 */
export function parseDrawnBox(text: string | null): DrawnBox | null | undefined {
  if (text === null) return undefined;
  if (text.trim() === "") return null;
  const parts = text.trim().split(/\s+/).map(Number);
  if (parts.length !== 4 || !parts.every(Number.isFinite) || parts[2] < 0 || parts[3] < 0) return undefined;
  const [x, y, width, height] = parts;
  return { x, y, width, height };
}
