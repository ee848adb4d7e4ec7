import { drawnBox, formatDrawnBox, parseDrawnBox } from "./canvasHints";

const VIEW = { width: 1920, height: 1080 };

describe("where the pet's canvas draws", () => {
  it.each([
    // a 60 x 100 pet standing on the ground line at the centre: 100 px around, on a 32 px grid, cut at the bottom
    { what: "a pet in the middle", rect: { x: 930, y: 880, width: 60, height: 100 }, box: { x: 800, y: 768, width: 320, height: 312 } },
    // a tiny model still gets 32 px around it: 68 to 136, on the grid 64 to 160
    { what: "a tiny model", rect: { x: 100, y: 100, width: 4, height: 4 }, box: { x: 64, y: 64, width: 96, height: 96 } },
    // at the left and bottom edges the box ends with the window
    { what: "a pet at the corner", rect: { x: 0, y: 1000, width: 60, height: 80 }, box: { x: 0, y: 896, width: 160, height: 184 } },
    { what: "a pet outside the window", rect: { x: -500, y: 100, width: 60, height: 80 }, box: null },
    { what: "a box that is not a number", rect: { x: NaN, y: 100, width: 60, height: 80 }, box: null },
  ])("$what", ({ rect, box }) => {
    expect(drawnBox(rect, VIEW)).toEqual(box);
  });

  it("keeps the same box while a walk moves the pet by a few pixels", () => {
    const at = (x: number) => drawnBox({ x, y: 880, width: 60, height: 100 }, VIEW);
    expect(at(931)).toEqual(at(930));
    expect(at(945)).toEqual({ x: 832, y: 768, width: 288, height: 312 });
  });

  it.each([
    ["864 800 192 256", { x: 864, y: 800, width: 192, height: 256 }],
    ["  1.5 2 3 4 ", { x: 1.5, y: 2, width: 3, height: 4 }],
    ["", null],
    [null, undefined],
    ["1 2 3", undefined],
    ["1 2 x 4", undefined],
    ["1 2 -3 4", undefined],
  ])("reads %j", (text, box) => {
    expect(parseDrawnBox(text)).toEqual(box);
  });

  it("writes what it reads", () => {
    const box = { x: 864, y: 800, width: 192, height: 256 };
    expect(parseDrawnBox(formatDrawnBox(box))).toEqual(box);
    expect(parseDrawnBox(formatDrawnBox(null))).toBeNull();
  });
});
