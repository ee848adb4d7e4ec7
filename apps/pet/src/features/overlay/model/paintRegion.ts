// Where the overlay shows anything, as a few coarse rectangles. The native side
// presents only that part of the full-screen window for each frame, so the
// rectangles must hold everything drawn (shadows and bubble tails included) and
// should change seldom: each box is widened by a margin and snapped outward to
// a grid, so a sprite walking a few pixels a frame keeps the same region for
// many frames. Boxes that touch after snapping are merged. When the region
// would cover most of the window anyway, the whole window is simpler (null).

export interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface RegionOptions {
  /** Added on every side of each box (shadows, outlines, pseudo-elements). */
  margin: number;
  /** Edges are snapped outward to multiples of this. */
  grid: number;
  /** Above this share of the window's area the whole window is used. */
  maxShare: number;
  /** Above this many rectangles after merging the whole window is used. */
  maxRects: number;
}

export const defaultRegionOptions: RegionOptions = { margin: 32, grid: 64, maxShare: 0.5, maxRects: 16 };

function snapped(b: Box, view: { width: number; height: number }, o: RegionOptions): Box | null {
  const x0 = Math.max(0, Math.floor((b.x - o.margin) / o.grid) * o.grid);
  const y0 = Math.max(0, Math.floor((b.y - o.margin) / o.grid) * o.grid);
  const x1 = Math.min(view.width, Math.ceil((b.x + b.width + o.margin) / o.grid) * o.grid);
  const y1 = Math.min(view.height, Math.ceil((b.y + b.height + o.margin) / o.grid) * o.grid);
  return x1 > x0 && y1 > y0 ? { x: x0, y: y0, width: x1 - x0, height: y1 - y0 } : null;
}

const touches = (a: Box, b: Box) =>
  a.x <= b.x + b.width && b.x <= a.x + a.width && a.y <= b.y + b.height && b.y <= a.y + a.height;

const hull = (a: Box, b: Box): Box => {
  const x = Math.min(a.x, b.x);
  const y = Math.min(a.y, b.y);
  return {
    x,
    y,
    width: Math.max(a.x + a.width, b.x + b.width) - x,
    height: Math.max(a.y + a.height, b.y + b.height) - y,
  };
};

/** The region for boxes drawn in a window of `view`'s size; null: the whole window. */
export function paintRegion(
  boxes: readonly Box[],
  view: { width: number; height: number },
  options: RegionOptions = defaultRegionOptions,
): Box[] | null {
  if (view.width <= 0 || view.height <= 0) return null;
  const out: Box[] = [];
  for (const b of boxes) {
    if (![b.x, b.y, b.width, b.height].every(Number.isFinite) || b.width <= 0 || b.height <= 0) continue;
    let s = snapped(b, view, options);
    if (!s) continue;
    // Merge with everything it touches, until nothing more does.
    for (let i = 0; i < out.length; ) {
      if (touches(out[i], s)) {
        s = hull(out[i], s);
        out.splice(i, 1);
        i = 0;
      } else i++;
    }
    out.push(s);
  }
  const area = out.reduce((sum, b) => sum + b.width * b.height, 0);
  if (out.length > options.maxRects || area > options.maxShare * view.width * view.height) return null;
  out.sort((a, b) => a.y - b.y || a.x - b.x);
  return out;
}

export function sameRegion(a: readonly Box[] | null | undefined, b: readonly Box[] | null | undefined): boolean {
  if (a == null || b == null) return a === b;
  return (
    a.length === b.length &&
    a.every((r, i) => r.x === b[i].x && r.y === b[i].y && r.width === b[i].width && r.height === b[i].height)
  );
}
