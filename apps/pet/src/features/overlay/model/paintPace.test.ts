import {
  classifyChanges,
  type ChangeKind,
  padsToRepaint,
  pageActivity,
  type PageActivity,
  type PageChange,
  presentedArea,
  regionAfterMeasure,
  styleDifference,
} from "./paintPace";
import type { Box } from "./paintRegion";

const view = { width: 1920, height: 1080 };
const options = { margin: 32, grid: 64, maxShare: 0.5, maxRects: 16 };

const WRAPPER = "position: absolute; left: 900px; top: 800px; width: 182px; height: 182px; transform: translate(-50%, -100%) scaleX(1);";
const wrapper = (patch: Record<string, string>) =>
  WRAPPER.replace(/([a-z-]+): ([^;]+);/g, (all, name: string) => (name in patch ? `${name}: ${patch[name]};` : all));
const style = (before: string | null, after: string | null, draws: "nothing" | "media" | "other" = "media"): PageChange => ({
  kind: "style",
  before,
  after,
  draws,
});

describe("classifyChanges", () => {
  it.each<[string, PageChange[], ChangeKind]>([
    ["a clip's wrapper moved", [style(WRAPPER, wrapper({ left: "906px" }))], "moves"],
    ["moved, turned round and resized", [style(WRAPPER, wrapper({ left: "890px", width: "200px", transform: "translate(-50%, -100%) scaleX(-1)" }))], "moves"],
    ["moved by a style written the first time", [style(null, "left: 10px; top: 20px")], "moves"],
    ["the same style written again", [style(WRAPPER, WRAPPER)], "none"],
    ["the same declarations spaced differently", [style("left:1px;top:2px", "left: 1px; top: 2px;")], "none"],
    ["an invisible bubble follows the sprite", [style("left: 10px; top: 20px;", "left: 16px; top: 20px;", "nothing")], "none"],
    ["the wrapper moved and the invisible bubble followed", [style(WRAPPER, wrapper({ left: "906px" })), style("left: 10px;", "left: 16px;", "nothing")], "moves"],
    ["a visible bubble follows the sprite", [style("left: 10px; top: 20px;", "left: 16px; top: 20px;", "other")], "other"],
    ["the wrapper moved and the visible bubble followed", [style(WRAPPER, wrapper({ left: "906px" })), style("left: 10px;", "left: 16px;", "other")], "other"],
    ["a clip fades (cross-fade)", [style("opacity: 0;", "opacity: 1;")], "other"],
    ["an invisible element shown", [style("opacity: 0; left: 1px;", "opacity: 1; left: 1px;", "nothing")], "other"],
    ["hidden", [style(WRAPPER, `${WRAPPER} display: none;`)], "other"],
    ["a background on the wrapper", [style(WRAPPER, `${WRAPPER} background-color: red;`)], "other"],
    ["a declaration removed", [style(`${WRAPPER} filter: blur(2px);`, WRAPPER)], "other"],
    ["a URL holding a semicolon changed", [style('background-image: url("a;b"); left: 1px;', 'background-image: url("a;c"); left: 1px;')], "other"],
    ["an element added", [{ kind: "other" }], "other"],
    ["a move and an element added", [style(WRAPPER, wrapper({ left: "906px" })), { kind: "other" }], "other"],
    ["nothing at all", [], "other"],
  ])("%s", (_name, changes, want) => {
    expect(classifyChanges(changes)).toBe(want);
  });

  it("asks what an element draws only of one that moved, and once", () => {
    const asked: string[] = [];
    const lazy = (name: string, before: string, after: string): PageChange => ({
      kind: "style",
      before,
      after,
      get draws() {
        asked.push(name);
        return "media" as const;
      },
    });
    expect(classifyChanges([lazy("same", "left: 1px", "left: 1px"), lazy("moved", "left: 1px", "left: 2px")])).toBe("moves");
    expect(classifyChanges([lazy("faded", "opacity: 0", "opacity: 1")])).toBe("other");
    expect(asked).toEqual(["moved"]);
  });

  it("tells geometry from the rest by property name, case and spacing aside", () => {
    expect(styleDifference("LEFT: 1px", "left:2px")).toBe("geometry");
    expect(styleDifference("left: 1px", "left: 1px; translate: 4px 0")).toBe("geometry");
    expect(styleDifference("left: 1px", "left: 1px; margin-left: 4px")).toBe("other");
    expect(styleDifference(null, "")).toBe("same");
  });
});

describe("pageActivity", () => {
  it.each<[number, boolean, number, PageActivity]>([
    [0, false, 0, "quiet"],
    [0, false, 3, "moving"],
    [2, false, 3, "busy"],
    [0, true, 3, "busy"],
    [5, false, 0, "busy"],
  ])("settle %i, busy %s, following %i: %s", (settle, busy, following, want) => {
    expect(pageActivity(settle, busy, following)).toBe(want);
  });
});

describe("regionAfterMeasure", () => {
  const clipAt = (x: number): Box => ({ x, y: 800, width: 182, height: 182 });
  const inside = (b: Box, region: Box[] | null) =>
    region === null || region.some((r) => r.x <= b.x && r.y <= b.y && b.x + b.width <= r.x + r.width && b.y + b.height <= r.y + r.height);
  const label: Box = { x: 100, y: 100, width: 50, height: 16 };
  const shown: Box = { x: 1500, y: 100, width: 50, height: 16 };

  it("quiet: the clips alone, tight, at once", () => {
    expect(regionAfterMeasure("quiet", { media: [{ box: clipAt(900), was: clipAt(900) }], lastMedia: [clipAt(900)], still: [label], shownStatic: [shown] }, view, options)).toEqual({
      region: [{ x: 896, y: 800, width: 192, height: 184 }],
      at: "now",
    });
  });

  it.each<[string, number, number]>([
    ["a walking step", 900, 906],
    ["a step far longer than the margin (a fall)", 900, 1000],
    ["backwards", 1000, 900],
  ])("moving (%s): where the clip was, where it is and one step on, with the next frame, and nothing else", (_name, from, to) => {
    const { region, at } = regionAfterMeasure("moving", { media: [{ box: clipAt(to), was: clipAt(from) }], lastMedia: [clipAt(from)], still: [label], shownStatic: [shown] }, view, options);
    expect(at).toBe("next");
    for (const b of [clipAt(from), clipAt(to), clipAt(2 * to - from)]) expect(inside(b, region), JSON.stringify(b)).toBe(true);
    expect(inside(label, region)).toBe(false);
    expect(inside(shown, region)).toBe(false);
  });

  it("moving, a clip that was not drawn before and one that went: both boxes, no step to guess", () => {
    const { region } = regionAfterMeasure("moving", { media: [{ box: clipAt(400), was: null }], lastMedia: [clipAt(1200)], still: [], shownStatic: [] }, view, options);
    expect(region).toEqual([
      { x: 320, y: 768, width: 320, height: 256 },
      { x: 1152, y: 768, width: 320, height: 256 },
    ]);
  });

  it("busy: clips where they are and were, everything drawn and what was shown, with the next frame", () => {
    const { region, at } = regionAfterMeasure("busy", { media: [{ box: clipAt(906), was: clipAt(900) }], lastMedia: [clipAt(900)], still: [label], shownStatic: [shown] }, view, options);
    expect(at).toBe("next");
    for (const b of [clipAt(900), clipAt(906), label, shown]) expect(inside(b, region)).toBe(true);
  });
});

describe("which pads repaint", () => {
  const pad = (name: string, x: number, y: number, media: string | null = null) => ({ name, box: { x, y, width: 64, height: 64 }, media });
  const pads = [pad("clip", 900, 800, "video-a"), pad("other clip", 1500, 800, "video-b"), pad("bubble", 900, 700), pad("mirrored", 900, 200), pad("far", 100, 100)];
  const region: Box[] = [{ x: 832, y: 640, width: 320, height: 384 }];

  it.each<[string, (Box[] | null)[], string | undefined, string[]]>([
    ["those in the region and its mirror", [region], undefined, ["clip", "bubble", "mirrored"]],
    ["all but the clip that repaints itself", [region], "video-a", ["bubble", "mirrored"]],
    ["those of a region on its way too", [region, [{ x: 1472, y: 768, width: 128, height: 128 }]], "video-a", ["other clip", "bubble", "mirrored"]],
    ["everywhere while the window repaints all of itself", [region, null], "video-b", ["clip", "bubble", "mirrored", "far"]],
    ["none outside an empty region", [[]], undefined, []],
  ])("%s", (_name, regions, except, want) => {
    expect(padsToRepaint(pads, presentedArea(regions, view.height), except).map((p) => p.name)).toEqual(want);
  });
});
