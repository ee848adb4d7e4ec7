import { type Box, paintRegion, sameRegion } from "./paintRegion";

const view = { width: 1920, height: 1080 };
const o = { margin: 32, grid: 64, maxShare: 0.5, maxRects: 4 };

describe("paintRegion", () => {
  it.each<[string, Box[], Box[] | null]>([
    ["nothing drawn: an empty region, not the whole window", [], []],
    ["a sprite: widened by the margin, snapped outward", [{ x: 900, y: 800, width: 182, height: 182 }], [{ x: 832, y: 768, width: 320, height: 256 }]],
    ["cut at the window's edges", [{ x: -50, y: 1000, width: 100, height: 200 }], [{ x: 0, y: 960, width: 128, height: 120 }]],
    [
      "a bubble touching the sprite merges with it",
      [
        { x: 900, y: 800, width: 182, height: 182 },
        { x: 920, y: 740, width: 140, height: 40 },
      ],
      [{ x: 832, y: 704, width: 320, height: 320 }],
    ],
    [
      "far apart: two rects, top first",
      [
        { x: 1500, y: 900, width: 100, height: 100 },
        { x: 100, y: 100, width: 100, height: 100 },
      ],
      [
        { x: 64, y: 64, width: 192, height: 192 },
        { x: 1408, y: 832, width: 256, height: 248 },
      ],
    ],
    [
      "a merge that reaches a third box takes it in too",
      [
        { x: 0, y: 0, width: 10, height: 10 },
        { x: 300, y: 0, width: 10, height: 10 },
        { x: 100, y: 0, width: 150, height: 10 },
      ],
      [{ x: 0, y: 0, width: 384, height: 64 }],
    ],
    ["most of the window: the whole window", [{ x: 0, y: 0, width: 1500, height: 900 }], null],
    [
      "too many rects: the whole window",
      [0, 1, 2, 3, 4].map((i) => ({ x: i * 300, y: 0, width: 10, height: 10 })),
      null,
    ],
    ["empty and broken boxes are left out", [{ x: 5, y: 5, width: 0, height: 10 }, { x: NaN, y: 0, width: 5, height: 5 }], []],
  ])("%s", (_name, boxes, expected) => {
    expect(paintRegion(boxes, view, o)).toEqual(expected);
  });

  it("keeps the same region while a sprite walks a few pixels", () => {
    const at = (x: number) => paintRegion([{ x, y: 800, width: 182, height: 182 }], view, o);
    expect(sameRegion(at(900), at(920))).toBe(true);
    expect(sameRegion(at(900), at(960))).toBe(false);
  });

  it("tells null (whole window) from never sent", () => {
    expect(sameRegion(null, null)).toBe(true);
    expect(sameRegion(null, undefined)).toBe(false);
    expect(sameRegion([], null)).toBe(false);
  });
});
