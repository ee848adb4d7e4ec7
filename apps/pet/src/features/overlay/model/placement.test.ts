import { describe, expect, it } from "vitest";
import { BUBBLE_OVER_PANEL_GAP, placeAbove, placeMenu, placeStack, usableArea, workAreaInClient } from "./placement";

const SCREEN = { x: 0, y: 0, width: 1920, height: 1080 };
// The menu as drawn: 188 px wide, 17 rows (the issue measured 451 to 503 px).
const MENU = { width: 188, height: 503 };

const inside = (b: { x: number; y: number }, size: { width: number; height: number }, area = SCREEN) =>
  b.x >= area.x && b.y >= area.y && b.x + size.width <= area.x + area.width && b.y + size.height <= area.y + area.height;

describe("context menu placement", () => {
  it.each([
    ["in the open", { x: 900, y: 300 }, { x: 900, y: 300 }],
    ["on a sprite at the floor line", { x: 960, y: 900 }, { x: 960, y: 900 - 503 }],
    ["at the bottom-right corner", { x: 1900, y: 1060 }, { x: 1900 - 188, y: 1060 - 503 }],
    ["at the bottom-left corner", { x: 20, y: 1060 }, { x: 20, y: 1060 - 503 }],
    ["at the top-right corner", { x: 1900, y: 20 }, { x: 1900 - 188, y: 20 }],
    ["at the top-left corner", { x: 20, y: 20 }, { x: 20, y: 20 }],
  ])("%s it opens beside the cursor and stays whole", (_, request, want) => {
    const p = placeMenu(request, MENU, SCREEN);
    expect({ x: p.x, y: p.y }).toEqual(want);
    expect(p.maxHeight).toBeNull();
    expect(inside(p, MENU)).toBe(true);
  });

  it("with room on neither side it is pushed against the far edge", () => {
    // A 700 px screen: 503 px fit neither below nor above a request in the middle.
    const area = { x: 0, y: 0, width: 800, height: 700 };
    const p = placeMenu({ x: 400, y: 350 }, MENU, area);
    expect(p).toEqual({ x: 400, y: 700 - 503, maxHeight: null });
  });

  it("keeps out of a panel at the bottom of the work area", () => {
    const area = { x: 0, y: 0, width: 1920, height: 1040 };
    const p = placeMenu({ x: 500, y: 1039 }, MENU, area);
    expect(p.y + MENU.height).toBeLessThanOrEqual(1040);
  });

  it("a menu taller than the area gets the area's height and starts at its top", () => {
    const area = { x: 0, y: 30, width: 1024, height: 400 };
    expect(placeMenu({ x: 100, y: 200 }, MENU, area)).toEqual({ x: 100, y: 30, maxHeight: 400 });
  });
});

describe("bubble and stats panel placement", () => {
  const BUBBLE = { width: 240, height: 60 };

  it("in the open it is centred over the anchor with its tail in the middle", () => {
    expect(placeAbove({ x: 960, y: 700 }, BUBBLE, SCREEN)).toEqual({ x: 840, y: 640, tailX: 120 });
  });

  it.each([
    ["left", 30, 8],
    ["right", 1890, 1920 - 8 - 240],
  ])("at the %s edge it moves inside and its tail still points at the sprite", (_, anchorX, wantX) => {
    const p = placeAbove({ x: anchorX, y: 700 }, BUBBLE, SCREEN);
    expect(p.x).toBe(wantX);
    expect(inside(p, BUBBLE)).toBe(true);
    expect(p.x + p.tailX).toBe(anchorX);
  });

  it("the tail stops short of the rounded corner when the anchor lies beyond the box", () => {
    const p = placeAbove({ x: 2, y: 700 }, BUBBLE, SCREEN);
    expect(p.tailX).toBe(18);
  });

  it("a sprite near the top of the screen keeps the box below the top edge", () => {
    const p = placeAbove({ x: 960, y: 30 }, BUBBLE, SCREEN);
    expect(p.y).toBe(8);
  });
});

describe("the bubble standing on an open stats panel", () => {
  // The panel with its figures and buttons; a click's line in one or two rows.
  const PANEL = { width: 258, height: 212 };
  const WORK = { x: 0, y: 0, width: 1920, height: 1040 };
  const box = (p: { x: number; y: number }, size: { width: number; height: number }) => ({ ...p, ...size });
  const apart = (a: ReturnType<typeof box>, b: ReturnType<typeof box>) =>
    a.x + a.width <= b.x || b.x + b.width <= a.x || a.y + a.height <= b.y || b.y + b.height <= a.y;

  it.each([
    ["on the floor, a short line", { x: 960, y: 766 }, { width: 150, height: 35 }],
    ["on the floor, a line in two rows", { x: 960, y: 766 }, { width: 240, height: 54 }],
    ["at the left end of the floor", { x: 40, y: 766 }, { width: 184, height: 35 }],
    ["at the right end of the floor", { x: 1900, y: 766 }, { width: 184, height: 35 }],
    ["perched high, the panel pushed down under the bubble", { x: 700, y: 120 }, { width: 184, height: 54 }],
    ["at the very top", { x: 960, y: -40 }, { width: 240, height: 54 }],
  ])("%s: both inside, the bubble above the panel, clear of it, both tails at the sprite", (_, anchor, bubble) => {
    const s = placeStack(anchor, PANEL, bubble, WORK);
    const b = box(s.bubble, bubble);
    const p = box(s.panel, PANEL);
    expect(inside(b, bubble, WORK)).toBe(true);
    expect(inside(p, PANEL, WORK)).toBe(true);
    expect(apart(b, p)).toBe(true);
    expect(b.y + b.height + BUBBLE_OVER_PANEL_GAP).toBeLessThanOrEqual(p.y);
    for (const [placed, size] of [[s.bubble, bubble], [s.panel, PANEL]] as const) {
      expect(placed.x + placed.tailX).toBe(Math.min(Math.max(anchor.x, placed.x + 18), placed.x + size.width - 18));
    }
  });

  it("leaves the panel where it stands alone when the bubble has room above it", () => {
    const alone = placeAbove({ x: 960, y: 766 }, PANEL, WORK);
    const s = placeStack({ x: 960, y: 766 }, PANEL, { width: 150, height: 35 }, WORK);
    expect(s.panel).toEqual(alone);
    expect(s.bubble.y).toBe(alone.y - BUBBLE_OVER_PANEL_GAP - 35);
  });

  it("in an area too short for both, keeps each inside", () => {
    const short = { x: 0, y: 0, width: 800, height: 250 };
    const s = placeStack({ x: 400, y: 200 }, PANEL, { width: 150, height: 54 }, short);
    expect(inside(s.panel, PANEL, short)).toBe(true);
    expect(inside(s.bubble, { width: 150, height: 54 }, short)).toBe(true);
  });
});

describe("work area", () => {
  it("is turned into client pixels of the window and cut to it", () => {
    const monitor = { workArea: { position: { x: 1920, y: 32 }, size: { width: 1920, height: 1048 } } };
    const client = workAreaInClient(monitor, { x: 1920, y: 0 }, 1);
    expect(client).toEqual({ x: 0, y: 32, width: 1920, height: 1048 });
    expect(usableArea({ width: 1920, height: 1080 }, client)).toEqual(client);
    expect(workAreaInClient(monitor, { x: 1920, y: 0 }, 2)).toEqual({ x: 0, y: 16, width: 960, height: 524 });
  });

  it("a missing or foreign work area leaves the whole window", () => {
    const view = { width: 1280, height: 800 };
    expect(usableArea(view, null)).toEqual({ x: 0, y: 0, width: 1280, height: 800 });
    expect(usableArea(view, { x: 1280, y: 0, width: 1280, height: 800 })).toEqual({ x: 0, y: 0, width: 1280, height: 800 });
  });
});
