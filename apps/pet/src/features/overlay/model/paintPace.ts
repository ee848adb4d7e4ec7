// How often, and over what, the overlay's window repaints. The paint-region
// tracker (api/paintRegionTracker) measures the page and keeps near-invisible
// pads over what it draws; these are its decisions, kept apart from the DOM.
//
// A page is in one of three states:
// - busy: something other than clips changed, animates, takes input or holds a
//   focused field; the region holds everything drawn and what was drawn before,
//   and the pads repaint in every animation frame;
// - moving: only clips moved (a walking sprite's wrapper, whose position is
//   written in its clip's frame callback); the region holds the clips where
//   they were, where they are and one step ahead, and the pads repaint with the
//   clips' own frames, so frames come at the clips' rate;
// - quiet: only clips play in place; the region holds just them.
import { type Box, paintRegion, type RegionOptions } from "./paintRegion";

export type PageActivity = "busy" | "moving" | "quiet";

/**
 * What an element draws, as far as a change to its geometry goes: "nothing"
 * (fully transparent or not displayed, whatever its geometry), "media" (only
 * clips, or nothing for now), "other".
 */
export type Draws = "nothing" | "media" | "other";

/** One change in a batch of document changes. */
export type PageChange =
  /** An element's inline style, before and after the batch. */
  | { kind: "style"; before: string | null; after: string | null; draws: Draws }
  | { kind: "other" };

/**
 * A batch of changes: "none" changed what the page shows (an invisible
 * bubble that follows the sprite), "moves" only moved or sized clips,
 * anything else is "other".
 */
export type ChangeKind = "none" | "moves" | "other";

/** Inline style properties that move or size a box without changing what it draws. */
const GEOMETRY = new Set(["left", "top", "right", "bottom", "width", "height", "transform", "translate", "scale", "rotate"]);

/**
 * An inline style's declarations by name. A value holding a ";" (a URL) falls
 * apart into pieces, which then differ as pieces and count as a change of
 * something other than geometry: the safe side.
 */
function declarations(style: string | null): Map<string, string> {
  const out = new Map<string, string>();
  for (const part of (style ?? "").split(";")) {
    const text = part.trim();
    if (!text) continue;
    const colon = text.indexOf(":");
    if (colon < 0) out.set(text, "");
    else out.set(text.slice(0, colon).trim().toLowerCase(), text.slice(colon + 1).trim());
  }
  return out;
}

/** How two inline styles differ: not at all, in geometry alone, or in anything else. */
export function styleDifference(before: string | null, after: string | null): "same" | "geometry" | "other" {
  const a = declarations(before);
  const b = declarations(after);
  let moved = false;
  for (const name of new Set([...a.keys(), ...b.keys()])) {
    if (a.get(name) === b.get(name)) continue;
    if (!GEOMETRY.has(name)) return "other";
    moved = true;
  }
  return moved ? "geometry" : "same";
}

export function classifyChanges(changes: readonly PageChange[]): ChangeKind {
  if (changes.length === 0) return "other";
  let moved = false;
  for (const c of changes) {
    if (c.kind !== "style") return "other";
    const difference = styleDifference(c.before, c.after);
    if (difference === "other") return "other";
    if (difference === "same") continue;
    // Finding out what an element draws takes a style and layout pass: asked
    // once, and only of what moved.
    const draws = c.draws;
    if (draws === "nothing") continue;
    if (draws === "other") return "other";
    moved = true;
  }
  return moved ? "moves" : "none";
}

/**
 * `settle`: animation frames left of the last change; `busy`: the page animates
 * or takes input by itself; `following`: clip frames left since clips last moved.
 */
export function pageActivity(settle: number, busy: boolean, following: number): PageActivity {
  if (settle > 0 || busy) return "busy";
  return following > 0 ? "moving" : "quiet";
}

/** A clip's box now, and at the measure before (null: it was not drawn then). */
export interface MediaMove {
  box: Box;
  was: Box | null;
}

/** The region of clips and canvases alone: they paint inside their boxes. */
export const mediaOptions = (o: RegionOptions): RegionOptions => ({ ...o, margin: 0, grid: 8 });

/** Where a box that moved from `was` to `box` will be after one more such step. */
export function aheadOf({ box, was }: MediaMove): Box | null {
  if (!was) return null;
  return { ...box, x: 2 * box.x - was.x, y: 2 * box.y - was.y };
}

export interface DrawnPage {
  media: readonly MediaMove[];
  /** Every clip's box at the measure before, gone ones too. */
  lastMedia: readonly Box[];
  /** What else is drawn now. */
  still: readonly Box[];
  /** What the window showed outside the clips, as of the last time it took all of it. */
  shownStatic: readonly Box[];
}

/**
 * The region after a measure, and when to send it: a narrower one at once; a
 * wider one with the next frame, since the window repaints a new region from
 * the frame it has, which must already be one that repainted the pads there.
 */
export function regionAfterMeasure(
  activity: PageActivity,
  drawn: DrawnPage,
  view: { width: number; height: number },
  options: RegionOptions,
): { region: Box[] | null; at: "now" | "next" } {
  const boxes = drawn.media.map((m) => m.box);
  if (activity === "quiet") return { region: paintRegion(boxes, view, mediaOptions(options)), at: "now" };
  if (activity === "moving") {
    // One step ahead too: the region that reaches the window with the next
    // frame is the one the next move is drawn with.
    const ahead = drawn.media.map(aheadOf).filter((b): b is Box => b !== null);
    return { region: paintRegion([...boxes, ...drawn.lastMedia, ...ahead], view, options), at: "next" };
  }
  return { region: paintRegion([...boxes, ...drawn.lastMedia, ...drawn.still, ...drawn.shownStatic], view, options), at: "next" };
}

const intersects = (a: Box, b: Box) =>
  a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

/**
 * Where the window may be repainting from the coming frame: the region it
 * took and those on their way, each with its mirror about the view's middle
 * (the view fills a partial repaint from the mirrored part of its frame).
 * Null: anywhere.
 */
export function presentedArea(regions: readonly (readonly Box[] | null)[], viewHeight: number): Box[] | null {
  if (regions.some((r) => r === null)) return null;
  const rects = regions.flatMap((r) => r ?? []);
  return [...rects, ...rects.map((r) => ({ ...r, y: viewHeight - r.y - r.height }))];
}

/**
 * The pads to repaint for the coming frame: every pad the window may show, but
 * the one over `except` (a clip that repaints itself in this frame).
 */
export function padsToRepaint<P extends { box: Box; media: unknown }>(
  pads: readonly P[],
  area: readonly Box[] | null,
  except?: unknown,
): P[] {
  return pads.filter((p) => !(except !== undefined && p.media === except) && (!area || area.some((r) => intersects(r, p.box))));
}
