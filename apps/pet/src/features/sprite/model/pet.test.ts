import { cameraSpan, chooseClip, petFacing, PX_PER_UNIT } from "./pet";

describe("GLB pet rules", () => {
  it.each([
    ["+x", 1, 1],
    ["+x", -1, -1],
    [undefined, 0, 1],
    ["-x", 1, -1],
    ["-x", -1, 1],
    ["-x", -0.2, 1],
    ["-X", 1, 1],
  ])("a model facing %s turned to %s scales x by %s", (faceDir, d, sign) => {
    expect(petFacing(faceDir, d)).toBe(sign);
  });

  it.each([
    ["B", "B"],
    ["C", "A"],
    ["", "A"],
    [undefined, "A"],
  ])("clip %j of a file with A and B plays %s", (name, want) => {
    expect(chooseClip([{ name: "A" }, { name: "B" }], name)?.name).toBe(want);
  });

  it("has no clip for a file without animations", () => {
    expect(chooseClip([], "idle")).toBeUndefined();
  });

  it("spans 16 x 9 units for a 1920 x 1080 window, with the walker's feet at -3.667", () => {
    expect(cameraSpan(1920, 1080)).toEqual({ halfW: 8, halfH: 4.5 });
    expect((-540 + 100) / PX_PER_UNIT).toBeCloseTo(-3.667, 3);
  });
});
