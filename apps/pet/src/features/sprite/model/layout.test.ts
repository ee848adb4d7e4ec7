import { clientToWorld, displaySize, facingOf, spriteScreenRect, worldToClient } from "./layout";

describe("displaySize", () => {
  it.each([
    ["before any metadata", 240, 240, 1, 0.7, 182, 182],
    ["a 1920 x 1080 picture (stacked 1920 x 2160)", 1920, 1080, 1, 0.7, 182, 102.375],
    ["a tall picture keeps its aspect", 100, 200, 2, 1, 260, 520],
    ["a zero size never divides by zero", 0, 0, 1, 1, 0, 0],
  ])("%s", (_n, w, h, ms, us, width, height) => {
    const s = displaySize(w, h, ms, us);
    expect(s.width).toBeCloseTo(width, 9);
    expect(s.height).toBeCloseTo(height, 9);
  });
});

describe("screen placement", () => {
  const bounds = { halfW: 960, halfH: 540 };
  it("places a 182 px box with its feet at world (0, -440) in a 1920 x 1080 window", () => {
    const feet = worldToClient(bounds, 0, -440);
    expect(spriteScreenRect(feet.x, feet.y, 182, 182)).toEqual({ x: 869, y: 798, width: 182, height: 182, centerX: 960, topY: 798 });
  });

  it("converts between client and world points both ways", () => {
    expect(clientToWorld(bounds, 0, 1080)).toEqual({ x: -960, y: -540 });
    expect(worldToClient(bounds, -960, -540)).toEqual({ x: 0, y: 1080 });
  });

  it.each([
    [0, 1],
    [1, 1],
    [-0.5, -1],
    [-3, -1],
  ])("facing %s -> %s", (d, f) => {
    expect(facingOf(d)).toBe(f);
  });
});
